// What the API server drives: the one scan engine of the program and the
// instrument around it, given by the face that owns them (the serve command,
// or the window, which then shows what remote clients do).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/PlanRunner.h"
#include "core/ScanHardware.h"
#include "core/ScanSession.h"
#include "core/ScanSettings.h"

struct LaserState {
    std::string Name;
    bool Active = false;
    double IntensityPercent = 0.0;
    // What the board last took on the laser's intensity output (none: no
    // output, or not written), and whether a newer value waits for the
    // mirror stream to stop.
    std::optional<double> OutputVolts;
    bool OutputPending = false;
};

// What came of an export: the files written, nothing written because a
// target exists (and may not be replaced), or a failure with its reason.
enum class ExportOutcome { Written, TargetExists, Failed };

struct LaserChange {
    int Index = 0;
    std::optional<bool> Active;
    std::optional<double> IntensityPercent; // 0 to 100
};

class RemoteEngine {
public:
    virtual ~RemoteEngine() = default;

    virtual ScanSession& Session() = 0;
    virtual ScanInstrument Parts() = 0;
    // The settings the next scan takes.
    virtual const ScanSettings& Settings() const = 0;
    // Takes settings already checked against the key table's limits.
    virtual void ApplySettings(const ScanSettings& settings) = 0;
    // Refused, with the reason, when a scan runs, a zoom region lies outside
    // the frame or the engine cannot start it.
    virtual bool StartScan(const ScanRequest& request, std::string& refusal) = 0;
    virtual void StopScan() = 0;
    // The devices and resources, as `--list-devices` prints them.
    virtual std::string DeviceListing() const = 0;
    virtual std::vector<LaserState> Lasers() const = 0;
    virtual bool ChangeLaser(const LaserChange& change, std::string& error) = 0;
    // Exports the last scan's stored sections as the File menu does (TIFF
    // files, or one OME-Zarr store for a NAME.ome.zarr), as acquire's --out
    // writes them; the files written come back in `files`.
    virtual ExportOutcome Export(const std::string& outputFile, bool overwrite, std::vector<std::string>& files,
                        std::string& error) = 0;

    // Experiment plans, on a face that runs them. Refused, with the reason,
    // when a scan or a plan runs or the plan cannot run here (a plane outside
    // the focus travel). `overwrite` as for a scan and for the dataset; `out`
    // (empty: none) the dataset every plane goes into, as acquire --plan --out
    // writes it. A dataset that cannot be written refuses the plan: `Exists`
    // for a target there that may not be replaced.
    enum class PlanRefusal { None, Refused, Exists, Failed };
    virtual PlanRefusal StartPlan(const ExperimentPlan& /*plan*/, bool /*overwrite*/, const std::string& /*out*/,
                                  std::string& refusal)
    {
        refusal = "this face of the program runs no plans";
        return PlanRefusal::Refused;
    }
    // The files the last plan's dataset was saved as (a partial name for a
    // plan cut short), or why it was not; both empty without a dataset.
    virtual std::vector<std::string> PlanFiles() const { return {}; }
    virtual std::string PlanSaveError() const { return {}; }
    virtual void StopPlan() {}
    // The plan under way or last run; null on a face that runs none.
    virtual const PlanRunner* Plan() const { return nullptr; }
    // The plan to steer between its events (hold, proceed, pause, resume);
    // null on a face that runs none.
    virtual PlanRunner* SteerablePlan() { return nullptr; }
    // The settings a held plan's next event starts from when it proceeds.
    virtual ScanSettings SettingsForPlan() const { return Settings(); }
    // Where the plans' events go (the API server).
    virtual void SetPlanObserver(PlanObserver* /*observer*/) {}
};
