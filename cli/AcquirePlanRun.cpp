/*
 * Runs an experiment plan from start to exit status on the Qt event loop. Checks that can refuse
 * the plan come first and end with the runner's start; after that, timers drive one step function
 * that ticks the runner until it stops, times out or a signal arrives. Planes reach the dataset
 * through the observer handed to the runner. All endings meet in one finishing step, which saves
 * the dataset as whole or partial and ends the loop with the status. The session is shut down
 * after the loop, and also after a refusal.
 */
#include "cli/AcquirePlanRun.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli/AcquireOutputs.h"
#include "cli/PlanDataset.h"
#include "cli/PlanDueTimer.h"
#include "cli/TerminationSignals.h"
#include "core/FocusTravel.h"
#include "core/Formatted.h"
#include "core/PlanEvents.h"
#include "core/PlanParser.h"
#include "core/PlanRunner.h"
#include "core/UnexportedSections.h"
#include "hw/LaserLines.h"
#include "hw/PlanLaserModule.h"

namespace {

// Also serves as the "go on" answer of the checks before the start.
constexpr int PlanRunAndSaved = 0;
constexpr int PlanNotRun = 1;
constexpr int PlanUnusable = 2;

// A plan file larger than this is no plan anyone wrote.
constexpr qint64 kMaxPlanFileBytes = 16 * 1024 * 1024;
// How long a controller may take to first say where the focus stands.
constexpr double kFocusReportSeconds = 5.0;

bool ReadPlanText(const std::string& path, std::string& text, std::string& error)
{
    const QFileInfo info(QString::fromStdString(path));
    if (!info.exists()) {
        error = "no such file";
        return false;
    }
    if (!info.isFile()) {
        error = "not a regular file";
        return false;
    }
    // Tested before reading, so that an oversized file is never loaded into memory.
    if (info.size() > kMaxPlanFileBytes) {
        error = "larger than a plan can be (16 MiB)";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    // The stream is in a failed state when the file could not be opened. An empty file is no
    // failure here: it yields empty text, which is left to the parser to judge.
    if (!file) {
        error = "it could not be read";
        return false;
    }
    text = content.str();
    return true;
}

// What the command shows of the plan, and the dataset its planes go into.
class PlanConsole : public PlanObserver {
public:
    explicit PlanConsole(PlanDataset& dataset) : dataset_(dataset) {}

    void EventStarted(int event, int events, double plannedSeconds) override
    {
        // Events are counted from zero inside and from one for the user: event 0 of 3 is shown as
        // "event 1 of 3".
        PrintLine(stdout, Formatted("Plan: event %d of %d, planned at %.3f s", event + 1, events, plannedSeconds));
    }
    std::string PlaneStored(const PlanPlaneTaken& plane, const RawSection& section) override
    {
        // The dataset's answer goes back to the runner unchanged.
        return dataset_.Write(plane, section);
    }
    void EventEnded(const PlanEventTimes& times) override
    {
        PrintLine(stdout, Formatted("Plan: time point %d started %.3f s after the plan's start (planned %.3f s)",
                                    times.T + 1, times.ActualSeconds, times.PlannedSeconds));
    }
    void Told(const std::string& line) override { PrintLine(stderr, "kestrava: " + line); }

private:
    PlanDataset& dataset_;
};

// The command's options that are settings for every scan of the plan (the
// plan itself says what each scan is).
ScanSettings WithOptionsOf(const AcquireOptions& acquire, ScanSettings settings)
{
    if (acquire.triggerTerminal) settings.Trigger.Terminal = *acquire.triggerTerminal;
    if (acquire.triggerFalling) settings.Trigger.FallingEdge = *acquire.triggerFalling;
    if (acquire.triggerTimeoutSeconds) settings.Trigger.TimeoutSeconds = *acquire.triggerTimeoutSeconds;
    if (acquire.frameClockLine) settings.Clocks.FrameLine = *acquire.frameClockLine;
    if (acquire.lineClockLine) settings.Clocks.LineLine = *acquire.lineClockLine;
    if (acquire.imageJLayout) settings.SaveAsImageJHyperstack = *acquire.imageJLayout;
    if (acquire.zarrVersion) settings.ZarrVersion = *acquire.zarrVersion;
    return settings;
}

// One run of one plan, used once: the finished flag is never cleared. The options, instrument and
// console are held by reference and must outlive it.
class AcquirePlanRun {
public:
    AcquirePlanRun(const AcquireOptions& acquire, BatchInstrument& instrument, const ScanSettings& settings,
                   ConsoleObserver& console, const std::string& folder, ExperimentPlan plan)
        : acquire_(acquire), instrument_(instrument), settings_(WithOptionsOf(acquire, WithLaserLinesOf(settings, instrument.Laser))),
          console_(console), plan_(std::move(plan)), dataset_(acquire.outputFile, settings_, plan_),
          planConsole_(dataset_), session_(instrument.Parts(), folder + "kestrava.raw", console), lasers_(instrument.Laser),
          runner_(session_, instrument.Focus, console, planConsole_, SteadyClockSeconds, &lasers_)
    {
        // The limit counts from the start of the plan, not from its last scan: a last time point
        // planned at 600 s with a timeout of 120 s gives 720 s. The plan must have at least one
        // time point, since back() needs an entry.
        const std::vector<double> times = PlannedTimes(plan_.TimePhases);
        limitSeconds_ = times.back() + acquire.timeoutSeconds;
    }

    int Run()
    {
        // The check also starts the runner, so on success the plan is already under way when the
        // timers are set up.
        if (const int status = CheckBeforeStart(); status != PlanRunAndSaved) {
            // Left as every run of the command leaves it, though nothing moved.
            session_.Shutdown(settings_);
            return status;
        }
        QTimer tick;
        tick.setInterval(ScanSession::TickIntervalMs);
        QObject::connect(&tick, &QTimer::timeout, [this] { Step(); });
        // Must stay in scope while the loop runs, so that a signal ends the plan through the same
        // finishing step.
        TerminationSignals stopSignals([this](int signal) { Interrupted(signal); });
        tick.start();
        // Takes the first step as soon as the loop runs instead of one tick interval later.
        QTimer::singleShot(0, [this] { Step(); });
        // Returns the status that the finishing step passes to exit.
        const int status = QCoreApplication::exec();
        session_.Shutdown(settings_);
        return status;
    }

private:
    // The order matters: the travel test needs the focus position, so it follows the wait for the
    // controller, and the cheaper refusals come before that wait. The runner starts last, when
    // nothing else can refuse the plan.
    int CheckBeforeStart()
    {
        if (instrument_.LabIO.NumDevices < 1) return Refused(PlanNotRun, "no acquisition device was found");
        std::string what;
        if (!acquire_.overwrite && HoldsUnexported(session_.RawFileName(), what)) {
            console_.Message(UnexportedWarning(session_.RawFileName(), what) +
                             ": copy it elsewhere to keep it, then add --overwrite");
            return Refused(PlanNotRun, "the plan was not started");
        }
        std::string reason;
        const OutputCheck check = dataset_.Check(acquire_.overwrite, reason);
        if (check == OutputCheck::UsageError) return Refused(PlanUnusable, reason);
        if (check != OutputCheck::Writable) return Refused(PlanNotRun, reason);
        if (!AwaitFocusReport()) return Refused(PlanNotRun, "the focus drive did not say where it stands");
        reason = PlanTravelRefusal(plan_, FocusTravelOf(settings_, instrument_.Focus), instrument_.Focus.Position());
        if (!reason.empty()) return Refused(PlanUnusable, acquire_.planFile + ": " + reason);
        ScanRequest request;
        // The one overwrite option covers both the dataset and unexported sections in the raw
        // file.
        request.ReplaceUnexported = acquire_.overwrite;
        if (!runner_.Start(plan_, settings_, request, reason))
            return Refused(PlanNotRun, "the plan was not started (" + reason + ")");
        // Taken after the start succeeded, so the time spent on checks does not count towards the
        // limit.
        startedAt_ = SteadyClockSeconds();
        return PlanRunAndSaved;
    }

    // A plan relative to the focus starts where a controller reports it stands.
    bool AwaitFocusReport()
    {
        // The event loop is not running yet, so the session is ticked by hand while waiting. A
        // plan without Z passes at once; with a disabled drive the loop is skipped and the answer
        // rests on whether the position is known.
        const double until = SteadyClockSeconds() + kFocusReportSeconds;
        while (plan_.Z && instrument_.Focus.Enabled() && !instrument_.Focus.PositionKnown() && SteadyClockSeconds() < until) {
            session_.Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return !plan_.Z || instrument_.Focus.PositionKnown();
    }

    int Refused(int status, const std::string& reason)
    {
        PrintLine(stderr, "kestrava: " + reason);
        return status;
    }

    // Called from the tick timer, the due timer and the look at a frame's end, so a late call
    // after the finish must do nothing.
    void Step()
    {
        if (finished_) return;
        if (runner_.Running()) runner_.Tick();
        // Asked again because the tick itself may have ended the plan.
        if (!runner_.Running()) return Finish();
        if (SteadyClockSeconds() - startedAt_ > limitSeconds_) {
            PrintLine(stderr, "kestrava: the plan did not end within --timeout of its last time point");
            // The runner is stopped before finishing, because the finishing step reads its
            // outcome.
            runner_.Stop();
            return Finish();
        }
        dueTimer_.Arm([this] { Step(); });
        LookAgainAtFrameEnd();
    }

    // A frame that ends before the next tick is taken in when it ends, not up to a tick later.
    void LookAgainAtFrameEnd()
    {
        const double left = session_.SecondsLeftInFrame();
        constexpr double tick = ScanSession::TickIntervalMs / 1000.0;
        // Longer waits are left to the regular tick, and the flag allows one pending look at a
        // time, however often a step runs.
        if (left <= 0.0 || left >= tick || frameEndLookPending_) return;
        frameEndLookPending_ = true;
        // The cast drops the fraction of a millisecond, so the added 2 ms put the look after the
        // frame's end: 4.6 ms left gives a wait of 6 ms.
        QTimer::singleShot(static_cast<int>(left * 1000.0) + 2, [this] {
            frameEndLookPending_ = false;
            Step();
        });
    }

    void Interrupted(int signal)
    {
        if (finished_) return;
        // Recorded before finishing, which treats any interrupted plan as partial, even one whose
        // runner reports completion.
        interruptedBy_ = TerminationSignals::Name(signal);
        session_.Shutdown(settings_);
        runner_.Stop();
        Finish();
    }

    void Finish()
    {
        if (finished_) return;
        // Set before saving, so a step or signal that comes in later cannot save a second time.
        finished_ = true;
        const PlanOutcome& outcome = runner_.Outcome();
        const bool whole = outcome.End == PlanEnd::Completed && interruptedBy_.empty();
        QCoreApplication::exit(whole ? SaveWhole() : SavePartial(outcome));
    }

    int SaveWhole()
    {
        std::vector<std::string> files;
        std::string error;
        if (!dataset_.Save(true, files, error)) {
            PrintLine(stderr, "kestrava: the dataset was not saved: " + error);
            return PlanNotRun;
        }
        for (const std::string& file : files) PrintLine(stdout, "saved: " + file);
        return PlanRunAndSaved;
    }

    int SavePartial(const PlanOutcome& outcome)
    {
        // A signal takes precedence over the runner's reason, and plain "stopped" is the fallback
        // when neither is there.
        const std::string why = !interruptedBy_.empty() ? "stopped by " + interruptedBy_
                                : outcome.Reason.empty() ? std::string("stopped")
                                                         : outcome.Reason;
        PrintLine(stderr, "kestrava: the plan ended early: " + why);
        std::vector<std::string> files;
        std::string error;
        if (!dataset_.Save(false, files, error)) {
            PrintLine(stderr, "kestrava: " + error);
            return PlanNotRun;
        }
        PrintLine(stderr, Formatted("kestrava: the %d whole time point(s) taken are saved as a partial result, not "
                                    "under the name asked for",
                                    outcome.EventsWhole));
        for (const std::string& file : files) PrintLine(stdout, "saved: " + file);
        // A saved partial result still gives status 1, so a script does not take it for the whole
        // dataset.
        return PlanNotRun;
    }

    const AcquireOptions& acquire_;
    BatchInstrument& instrument_;
    ScanSettings settings_;
    ConsoleObserver& console_;
    // Members are built in the order declared here, and the later ones use the earlier: the
    // dataset reads the settings and plan, the console needs the dataset, and the runner needs the
    // session, lasers and console.
    ExperimentPlan plan_;
    PlanDataset dataset_;
    PlanConsole planConsole_;
    ScanSession session_;
    PlanLaserModule lasers_;
    PlanRunner runner_;
    double limitSeconds_ = 0.0, startedAt_ = 0.0;
    bool finished_ = false;
    PlanDueTimer dueTimer_{[this] { return runner_.SecondsUntilDue(); }};
    bool frameEndLookPending_ = false;
    std::string interruptedBy_;
};

} // namespace

bool LoadPlanFile(const std::string& path, ExperimentPlan& plan)
{
    std::string text, error;
    // A file that cannot be read is reported against the option, one that cannot be parsed against
    // the file itself.
    if (!ReadPlanText(path, text, error)) {
        PrintLine(stderr, "kestrava: --plan " + path + ": " + error);
        return false;
    }
    if (!ParsePlanJson(text, plan, error)) {
        PrintLine(stderr, "kestrava: " + path + ": " + error);
        return false;
    }
    return true;
}

int RunAcquirePlan(const AcquireOptions& acquire, const ExperimentPlan& plan, BatchInstrument& instrument,
                   const ScanSettings& settings, ConsoleObserver& console, const std::string& folder)
{
    // The plan is copied into the run, and the temporary object lives until Run returns.
    return AcquirePlanRun(acquire, instrument, settings, console, folder, plan).Run();
}
