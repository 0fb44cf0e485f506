/*
 * Joins one scan session and one plan runner into the engine that remote clients drive. Single
 * scans go straight to the session, while plans go through the runner, which reports back to this
 * object as its observer. Each stored plane passes to the plan's dataset, if it has one, and then
 * to the client's observer. When the plan ends, the dataset is saved and its file names or error
 * are kept for clients to ask for.
 */
#include "cli/ServeEngine.h"

#include "cli/DeviceListing.h"
#include "cli/RemoteInstrumentParts.h"
#include "hw/LaserLines.h"

// Members are built in the order the header declares them: the runner takes the session and the
// laser module, so it must stay declared after both. It also receives this object while the plan
// members below it are not yet built, so it must not call back from its constructor.
ServeEngine::ServeEngine(BatchInstrument& instrument, ScanSettings settings, const std::string& rawFileName,
                         ScanObserver& observer)
    : instrument_(instrument), settings_(std::move(settings)), session_(instrument.Parts(), rawFileName, observer),
      lasers_(instrument.Laser), runner_(session_, instrument.Focus, observer, *this, SteadyClockSeconds, &lasers_)
{
}

void ServeEngine::Tick()
{
    // The engine's tick polls the stage, also between scans, when it follows
    // the focus's way back to a scan's start.
    if (runner_.Running())
        runner_.Tick();
    else
        session_.Tick();
}

bool ServeEngine::StartScan(const ScanRequest& request, std::string& refusal)
{
    if (instrument_.LabIO.NumDevices < 1) {
        refusal = "no acquisition device was found";
        return false;
    }
    // The runner works with the same session, so a single scan has to wait until the plan is over.
    if (runner_.Running()) {
        refusal = "a plan is running";
        return false;
    }
    // The record names the lasers as clients have set them.
    return session_.Start(WithLaserLinesOf(settings_, instrument_.Laser), request, refusal);
}

std::string ServeEngine::DeviceListing() const { return DescribeDevices(instrument_.LabIO); }

std::vector<LaserState> ServeEngine::Lasers() const { return LaserStatesOf(instrument_.Laser); }

bool ServeEngine::ChangeLaser(const LaserChange& change, std::string& error)
{
    return ChangeLaserOf(instrument_.Laser, change, error);
}

ExportOutcome ServeEngine::Export(const std::string& outputFile, bool overwrite, std::vector<std::string>& files,
                         std::string& error)
{
    return ExportLastScan(session_, settings_, outputFile, overwrite, files, error);
}

ServeEngine::PlanRefusal ServeEngine::StartPlan(const ExperimentPlan& plan, bool overwrite, const std::string& out,
                                                std::string& refusal)
{
    if (instrument_.LabIO.NumDevices < 1) {
        refusal = "no acquisition device was found";
        return PlanRefusal::Refused;
    }
    planFiles_.clear();
    planSaveError_.clear();
    planDataset_.reset();
    if (!out.empty()) {
        auto dataset = std::make_unique<PlanDataset>(out, settings_, plan);
        // The check comes before the runner starts, so a target that cannot be written is refused
        // before any plane is taken. An existing target has its own answer, which lets a client
        // ask again with overwrite.
        switch (dataset->Check(overwrite, refusal)) {
        case OutputCheck::Writable: break;
        case OutputCheck::Exists: return PlanRefusal::Exists;
        case OutputCheck::UsageError: return PlanRefusal::Refused;
        case OutputCheck::NotWritable: return PlanRefusal::Failed;
        }
        planDataset_ = std::move(dataset);
    }
    ScanRequest request;
    // The one overwrite flag covers both the dataset's files and a raw file still marked as not
    // exported.
    request.ReplaceUnexported = overwrite;
    if (runner_.Start(plan, WithLaserLinesOf(settings_, instrument_.Laser), request, refusal)) return PlanRefusal::None;
    planDataset_.reset();
    return PlanRefusal::Refused;
}

void ServeEngine::EventStarted(int event, int events, double plannedSeconds)
{
    if (planObserver_) planObserver_->EventStarted(event, events, plannedSeconds);
}

// An empty string means the plane was stored. The dataset comes first, and if its write fails the
// error goes back to the runner and the client's observer is not told of that plane.
std::string ServeEngine::PlaneStored(const PlanPlaneTaken& plane, const RawSection& section)
{
    if (planDataset_) {
        if (std::string error = planDataset_->Write(plane, section); !error.empty()) return error;
    }
    return planObserver_ ? planObserver_->PlaneStored(plane, section) : std::string();
}

void ServeEngine::EventEnded(const PlanEventTimes& times)
{
    if (planObserver_) planObserver_->EventEnded(times);
}

void ServeEngine::EventHeld(int nextEvent)
{
    if (planObserver_) planObserver_->EventHeld(nextEvent);
}

// The same combination StartPlan hands to the runner, so both show the lasers as clients last set
// them.
ScanSettings ServeEngine::SettingsForPlan() const { return WithLaserLinesOf(settings_, instrument_.Laser); }

void ServeEngine::Told(const std::string& line)
{
    if (planObserver_) planObserver_->Told(line);
}

// Only a completed plan is saved as whole; any other end, such as a stop, is saved as cut short.
// If saving fails the file list is emptied, so PlanFiles names nothing that was not saved and
// PlanSaveError holds the reason.
void ServeEngine::Ended(const PlanOutcome& outcome)
{
    // The dataset is saved before anyone hears the plan has ended.
    if (planDataset_ && !planDataset_->Save(outcome.End == PlanEnd::Completed, planFiles_, planSaveError_))
        planFiles_.clear();
    planDataset_.reset();
    if (planObserver_) planObserver_->Ended(outcome);
}
