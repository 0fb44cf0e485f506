// One experiment plan run from the window: the engine's scans driven by the
// plan runner, every plane streamed into one dataset (an OME-Zarr store, an
// ImageJ hyperstack or a set of OME-TIFF files, as its name and the settings
// choose) as the engine stores it, and the dataset completed when the plan
// ends: whole, or marked partial with every whole event kept.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/AcquisitionDatasetStream.h"
#include "core/PlanRunner.h"
#include "hw/PlanLaserModule.h"

class TLaser;

class TWindowPlanRun : private PlanObserver {
public:
    // The runner sits between the session and `face` (the session's observer
    // until now), which it hands back when the plan ends (or to whoever took
    // the session's reports meanwhile).
    TWindowPlanRun(ScanSession& session, FocusDrive& focus, ScanObserver& face, TLaser& laser,
                   const ExperimentPlan& plan, const ScanSettings& settings, std::string target);
    ~TWindowPlanRun() override;
    TWindowPlanRun(const TWindowPlanRun&) = delete;
    TWindowPlanRun& operator=(const TWindowPlanRun&) = delete;

    bool Start(const ScanRequest& request, std::string& refusal);
    // The window's ticks; true once the plan has ended and its dataset is complete.
    bool Tick();
    void Stop() { runner_.Stop(); }

    const PlanRunner& Runner() const { return runner_; }
    int EventsWhole() const;
    // What the run told the user (back-to-back time points, the end, the files saved).
    std::vector<std::string> TakeLines();
    const std::vector<std::string>& SavedFiles() const { return saved_; }

private:
    std::string PlaneStored(const PlanPlaneTaken& plane, const RawSection& section) override;
    void Told(const std::string& line) override { lines_.push_back(line); }
    void Finish();
    // Someone else (the API server starting) took the engine's reports: they
    // come back to the plan, and go to the newcomer once it ends.
    void KeepHearingTheEngine();

    ScanSession& session_;
    ScanObserver* face_;
    ExperimentPlan plan_;
    ScanSettings settings_;
    std::string target_;
    AcquisitionDatasetStream dataset_;
    PlanLaserModule lasers_;
    PlanRunner runner_;
    ScanObserver* planHears_; // what the runner set the engine to report to
    int planes_ = 0;
    bool finished_ = false;
    std::vector<std::string> lines_;
    std::vector<std::string> saved_;
};
