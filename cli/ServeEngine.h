// The engine as `kestrava serve` gives it to remote clients: the instrument
// built as the acquire command builds it, the settings folder's settings (used,
// changed by clients, never written back) and one scan session, ticked by the
// command's timer.
#pragma once

#include <memory>

#include "cli/BatchInstrument.h"
#include "cli/PlanDataset.h"
#include "core/ScanSession.h"
#include "hw/PlanLaserModule.h"
#include "remote/RemoteEngine.h"

class ServeEngine : public RemoteEngine, private PlanObserver {
public:
    ServeEngine(BatchInstrument& instrument, ScanSettings settings, const std::string& rawFileName,
                ScanObserver& observer);

    // The timer's work: the plan's or the scan's tick, or the stage's poll between scans.
    void Tick();
    // Time until a plan's next time point is due, while it waits for it; 0 otherwise.
    double SecondsUntilPlanDue() const { return runner_.SecondsUntilDue(); }
    // The state the instrument is left in when the command ends.
    void Shutdown()
    {
        runner_.Stop();
        session_.Shutdown(settings_);
    }

    ScanSession& Session() override { return session_; }
    ScanInstrument Parts() override { return instrument_.Parts(); }
    const ScanSettings& Settings() const override { return settings_; }
    void ApplySettings(const ScanSettings& settings) override { settings_ = settings; }
    bool StartScan(const ScanRequest& request, std::string& refusal) override;
    void StopScan() override { session_.Stop(settings_); }
    std::string DeviceListing() const override;
    std::vector<LaserState> Lasers() const override;
    bool ChangeLaser(const LaserChange& change, std::string& error) override;
    ExportOutcome Export(const std::string& outputFile, bool overwrite, std::vector<std::string>& files,
                std::string& error) override;

    PlanRefusal StartPlan(const ExperimentPlan& plan, bool overwrite, const std::string& out,
                          std::string& refusal) override;
    std::vector<std::string> PlanFiles() const override { return planFiles_; }
    std::string PlanSaveError() const override { return planSaveError_; }
    void StopPlan() override { runner_.Stop(); }
    const PlanRunner* Plan() const override { return &runner_; }
    PlanRunner* SteerablePlan() override { return &runner_; }
    ScanSettings SettingsForPlan() const override;
    void SetPlanObserver(PlanObserver* observer) override { planObserver_ = observer; }

private:
    // The runner's events, passed on to whoever listens.
    void EventStarted(int event, int events, double plannedSeconds) override;
    std::string PlaneStored(const PlanPlaneTaken& plane, const RawSection& section) override;
    void EventEnded(const PlanEventTimes& times) override;
    void EventHeld(int nextEvent) override;
    void Told(const std::string& line) override;
    void Ended(const PlanOutcome& outcome) override;

    BatchInstrument& instrument_;
    ScanSettings settings_;
    ScanSession session_;
    PlanLaserModule lasers_;
    PlanRunner runner_;
    PlanObserver* planObserver_ = nullptr;
    std::unique_ptr<PlanDataset> planDataset_; // of the plan under way, when it was given one
    std::vector<std::string> planFiles_;
    std::string planSaveError_;
};
