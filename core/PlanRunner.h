// Runs an experiment plan over the scan engine: its events in order, each
// time point's scans started at the time the plan gives it (measured from the
// plan's start on the clock handed in, never rounded to the engine's ticks),
// the XY stage taken to each event's place (and confirmed there) first, the
// focus sent to each stack's first plane and the lasers set for each
// plane's depth before the scan. Every plane the engine stores is handed to
// the observer with its (t, p, g, z) index and its planned and actual times. A
// stop, or a fault of the board, the stage, the focus drive or the disk, ends the plan with its
// cause; what was stored stays with the observer.
//
// With a start trigger chosen, the plan's first time point waits for the edge
// and the plan's clock starts on it; with each time point chosen, every time
// point waits for its own edge once its planned time has come (the planned
// time is the earliest start, the edge's the actual one). Between events the
// runner can be held: paused by the user, or waiting for a client's hook to
// change the settings before the next event (given up after a time-out).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/PlanModel.h"
#include "core/PlanScans.h"
#include "core/RawSectionStore.h"
#include "core/ScanObserverFanOut.h"
#include "core/ScanSession.h"

// The lasers as a plan with power by depth sets them for each plane.
class PlanLaserIntensity {
public:
    virtual ~PlanLaserIntensity() = default;
    // The lines that are on, with their intensities as the plan starts (I0).
    virtual std::vector<LaserRecord> LinesOn() const = 0;
    // False with the reason when the line's intensity could not be set.
    virtual bool SetIntensity(const std::string& line, double percent, std::string& error) = 0;
};

// One plane as the engine stored it.
struct PlanPlaneTaken {
    int T = 0, Z = 0; // and its place's P and G below
    double PlannedSeconds = 0.0; // of its time point, from the plan's start
    double ActualSeconds = 0.0;  // when its time point's first scan started
    double FocusMicrons = 0.0;   // where the plan sent the focus for it
    std::vector<LaserRecord> Lasers; // the intensities it was taken with
    int P = 0, G = 0;                // its position and its field of the grid
    std::optional<PlanPlace> Place;  // where the plan took the stage for it; none: no move
};

struct PlanEventTimes {
    int T = 0;
    double PlannedSeconds = 0.0, ActualSeconds = 0.0;
    bool Whole = false; // all its planes were stored
    int P = 0, G = 0;
};

// Held: between two events, paused or waiting for the hook's answer.
enum class PlanRunState { Idle, MovingFocus, WaitingForTime, Scanning, Ended, Held, MovingStage };
enum class PlanEnd { None, Completed, Stopped, Fault };

struct PlanOutcome {
    PlanEnd End = PlanEnd::None;
    std::string Reason; // the fault
    int EventsWhole = 0;
};

class PlanObserver {
public:
    virtual ~PlanObserver() = default;
    // An event begins: its index among `events`, the time point's planned time.
    virtual void EventStarted(int /*event*/, int /*events*/, double /*plannedSeconds*/) {}
    // A plane is stored; an error (the store could not take it) ends the plan.
    virtual std::string PlaneStored(const PlanPlaneTaken& /*plane*/, const RawSection& /*section*/) { return {}; }
    virtual void EventEnded(const PlanEventTimes& /*times*/) {}
    // The runner holds before event `nextEvent` until Proceed (hooks between events chosen).
    virtual void EventHeld(int /*nextEvent*/) {}
    // Something the user is told once (time points back to back, power held at 100 %).
    virtual void Told(const std::string& /*line*/) {}
    virtual void Ended(const PlanOutcome& /*outcome*/) {}
};

// The clock a face runs a plan on: the computer's steady clock, in seconds.
double SteadyClockSeconds();

class PlanRunner {
public:
    using Clock = std::function<double()>; // seconds, steadily rising

    // The runner watches the session beside `face`, which sees every scan as before.
    // `focus` is the drive the session steps, which the plan moves between its scans.
    PlanRunner(ScanSession& session, FocusDrive& focus, ScanObserver& face, PlanObserver& observer, Clock clock,
               PlanLaserIntensity* lasers = nullptr);
    PlanRunner(const PlanRunner&) = delete;
    PlanRunner& operator=(const PlanRunner&) = delete;
    ~PlanRunner();

    // Checks the plan against the focus travel and every place against the XY
    // stage's and starts it: refused, with the reason and nothing moved, when
    // it cannot run. `settings` and `request`
    // are what each scan starts from; the plan's own choices go over them.
    bool Start(const ExperimentPlan& plan, const ScanSettings& settings, const ScanRequest& request,
               std::string& refusal);
    // The face's timer, and its precise wake-up at SecondsUntilDue.
    void Tick();
    // The user's stop: the scan under way is stopped, the plan ends.
    void Stop();
    // A stop with its cause, which the outcome names.
    void StopWith(const std::string& cause);

    // Holds before each event after the first until Proceed; a hook that has
    // not answered within `timeoutSeconds` (> 0) ends the plan with that cause.
    // Cleared by Start.
    void HoldBetweenEvents(double timeoutSeconds);
    // The hook's answer: the next event starts from `settings` (the plan's own
    // choices over them) when given, else from the settings it had.
    void Proceed(const ScanSettings* settings = nullptr);
    // The user's pause: the event under way ends, the next one waits for Resume.
    void Pause();
    void Resume();
    bool Paused() const { return paused_; }
    bool AwaitingHook() const { return awaitingHook_; }
    // The scan under way waits for its start trigger's edge.
    bool WaitingForTrigger() const { return state_ == PlanRunState::Scanning && session_.WaitingForTrigger(); }

    PlanRunState State() const { return state_; }
    bool Running() const { return state_ != PlanRunState::Idle && state_ != PlanRunState::Ended; }
    // Time until the next time point is due while the runner waits for it; 0 otherwise.
    double SecondsUntilDue() const;
    const PlanOutcome& Outcome() const { return outcome_; }
    const std::vector<PlanEventTimes>& EventTimes() const { return times_; }
    int Events() const { return static_cast<int>(events_.size()); }
    int CurrentEvent() const { return event_; }
    // The plane that section `section` of the scan under way is; false when
    // no scan of the plan runs (or the section is none of its planes).
    bool PlaneOfSection(int section, PlanPlaneTaken& plane) const;

private:
    class SessionListener;
    bool StartFraming(std::string& refusal);
    bool PlacesOfPlan(const ExperimentPlan& plan, std::vector<PlanPlace>& places, std::string& refusal);
    void TellFieldOfView(const PlanGrid& grid, const TScanArea& area);
    void MoveStage();
    void FollowStage();
    void BeginPlaceScans();
    void FramingEnded();
    void BeginEvent();
    void BeginScan();
    bool SetPlaneLasers();
    void FollowFocus();
    void PrepareScan();
    void StartScan();
    void FollowScan();
    void ScanEnded();
    void NextEvent();
    void ReleaseHold();
    void FollowHold();
    bool ScanWaitsForEdge() const;
    void EdgeSeen();
    void PlaneStored(int section, int sectionsAvailable);
    void EndWith(PlanEnd end, const std::string& reason);
    double SincePlanStart() const { return clock_() - planStart_; }
    const PlanScan& CurrentScan() const { return scans_[scan_]; }

    ScanSession& session_;
    FocusDrive& focus_;
    PlanObserver& observer_;
    Clock clock_;
    PlanLaserIntensity* lasers_;
    std::unique_ptr<SessionListener> listener_;
    ScanObserverFanOut fanOut_;

    ExperimentPlan plan_;
    ScanSettings settings_;
    ScanRequest request_;
    std::vector<PlanEvent> events_;
    std::vector<LaserRecord> startLasers_;
    double focusAtStart_ = 0.0;
    double planStart_ = 0.0;

    PlanRunState state_ = PlanRunState::Idle;
    PlanOutcome outcome_;
    int event_ = 0;
    std::vector<double> planeFocus_;            // of the event's planes
    std::vector<std::vector<LaserRecord>> planeLasers_; // of the event's planes
    std::vector<PlanScan> scans_;
    int scan_ = 0;
    double focusSentAt_ = 0.0;
    double stageSentAt_ = 0.0;
    bool focusMovedByPlaces_ = false; // a position's z took the focus away from where the plan began
    double scanStartedAt_ = 0.0; // of the scan under way, from the plan's start
    bool framing_ = false;       // the full-field frame a zoomed plan starts with
    std::vector<PlanEventTimes> times_;
    std::string pendingFault_; // a plane the observer could not take, told while the engine stored it
    bool toldBackToBack_ = false, toldCapped_ = false;
    bool edgePending_ = false; // the scan under way waits for its edge, not yet seen
    double hookTimeoutSeconds_ = 0.0; // 0: no hook between events
    bool awaitingHook_ = false, paused_ = false;
    double heldSince_ = 0.0;
};
