#include "core/PlanRunner.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/FocusTravel.h"
#include "core/Formatted.h"
#include "core/PlanEvents.h"
#include "core/PlanPlaces.h"
#include "core/PowerByDepth.h"

namespace {

// How long the focus may take to reach a stack's first plane before the plan
// counts the drive as failed.
constexpr double kFocusArrivalSeconds = 30.0;

std::string PlanFocusFault(const std::string& cause) { return "The plan was stopped: the focus drive " + cause + "."; }

// How long the XY stage may take to confirm a move before the plan counts it
// as failed (beyond the controller's own reply timeout).
constexpr double kStageArrivalSeconds = 120.0;
// How far the position the stage reports after a move may lie from its target
// (um): its steps are far finer.
constexpr double kStageAgreementMicrons = 0.5;

std::string PlanStageFault(const std::string& cause) { return "The plan was stopped: the XY stage " + cause + "."; }

} // namespace

double SteadyClockSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Hears the engine's stored sections and passes them on to the runner.
class PlanRunner::SessionListener : public ScanObserver {
public:
    explicit SessionListener(PlanRunner& runner) : runner_(runner) {}
    void SectionStored(int section, int sectionsAvailable) override { runner_.PlaneStored(section, sectionsAvailable); }

private:
    PlanRunner& runner_;
};

PlanRunner::PlanRunner(ScanSession& session, FocusDrive& focus, ScanObserver& face, PlanObserver& observer,
                       Clock clock, PlanLaserIntensity* lasers)
    : session_(session), focus_(focus), observer_(observer), clock_(std::move(clock)), lasers_(lasers),
      listener_(std::make_unique<SessionListener>(*this))
{
    fanOut_.Add(face);
    fanOut_.Add(*listener_);
    session_.SetObserver(fanOut_);
}

PlanRunner::~PlanRunner() = default;

bool PlanRunner::Start(const ExperimentPlan& plan, const ScanSettings& settings, const ScanRequest& request,
                       std::string& refusal)
{
    if (Running() || session_.Active()) {
        refusal = "a scan or a plan is running";
        return false;
    }
    const FocusDrive& focus = focus_;
    if (plan.Z && !session_.FocusCanFollow(imXYZStack, refusal)) return false;
    if (plan.Z && plan.Z->Relative && !focus.PositionKnown()) {
        refusal = "z_plan: the focus drive has not yet said where it stands, which the plan's planes are relative to";
        return false;
    }
    focusAtStart_ = focus.Position();
    std::vector<PlanPlace> places;
    if (!PlacesOfPlan(plan, places, refusal)) return false;
    std::vector<PlanEvent> events = PlanEvents(plan, places);
    const bool placesHaveZ = std::any_of(places.begin(), places.end(), [](const PlanPlace& p) { return p.Z.has_value(); });
    if (placesHaveZ && !session_.FocusCanFollow(imXYZStack, refusal)) return false;
    refusal = PlanTravelRefusal(plan, events, FocusTravelOf(settings, focus), focusAtStart_);
    if (!refusal.empty()) return false;

    plan_ = plan;
    settings_ = settings;
    for (const PlanSetting& setting : plan.Settings) setting.Key->Set(settings_, setting.Value);
    request_ = request;
    request_.Repeat = false;
    request_.Zoom = ZoomAction::SameArea;
    request_.HiRes = plan.HiRes;
    if (plan.Averages) request_.NumAverages = *plan.Averages;
    events_ = std::move(events);
    focusMovedByPlaces_ = placesHaveZ;
    startLasers_ = lasers_ ? lasers_->LinesOn() : settings.LaserLinesOn;
    times_.clear();
    pendingFault_.clear();
    framing_ = false;
    outcome_ = {};
    toldBackToBack_ = toldCapped_ = false;
    edgePending_ = awaitingHook_ = paused_ = false;
    hookTimeoutSeconds_ = 0.0;
    event_ = 0;
    state_ = PlanRunState::Idle;
    planStart_ = clock_();
    if (plan.Zoom) return StartFraming(refusal);
    BeginEvent();
    return true;
}

// The places of every time point, each checked against the stage before
// anything moves. A grid's field of view is the scan area's size.
bool PlanRunner::PlacesOfPlan(const ExperimentPlan& plan, std::vector<PlanPlace>& places, std::string& refusal)
{
    places.clear();
    if (!PlanMovesStage(plan)) return true;
    const char* field = plan.Positions.empty() ? "grid_plan" : "stage_positions";
    XYStageDrive* stage = session_.XYStage();
    if (!stage) {
        refusal = std::string(field) + ": the instrument has no XY stage to take the plan's places";
        return false;
    }
    if (!stage->Fault().empty()) {
        refusal = std::string(field) + ": the XY stage cannot be trusted: " + stage->Fault();
        return false;
    }
    double x = 0, y = 0;
    if (stage->Busy() || !stage->Position(x, y)) {
        refusal = std::string(field) + ": the XY stage has not yet said where it stands";
        return false;
    }
    if (plan.Grid && plan.Zoom) {
        refusal = "grid_plan: a grid's fields are the full scan area; metadata.kestrava.ZOOM cannot be given with it";
        return false;
    }
    const TScanArea& area = session_.Area();
    if (!PlanPlacesOf(plan, area.Width, area.Height, x, y, places, refusal)) return false;
    if (plan.Grid) TellFieldOfView(*plan.Grid, area);
    for (const PlanPlace& place : places) {
        const std::string why = stage->MoveRefusal(place.X, place.Y);
        if (why.empty()) continue;
        refusal = PlanPlaceField(plan, place) + Formatted(": the move to (%.2f, %.2f) um is refused: ", place.X, place.Y) +
                  why;
        return false;
    }
    return true;
}

// A plan written for another field of view is laid out for this one's: said, not refused.
void PlanRunner::TellFieldOfView(const PlanGrid& grid, const TScanArea& area)
{
    const auto differs = [](const std::optional<double>& given, double actual) {
        return given && std::abs(*given - actual) > 0.01 * actual;
    };
    if (!differs(grid.FovWidth, area.Width) && !differs(grid.FovHeight, area.Height)) return;
    observer_.Told(Formatted("grid_plan: the plan was written for a field of view of %g x %g um; its fields are laid "
                             "out for the scan area's, %g x %g um.",
                             grid.FovWidth.value_or(area.Width), grid.FovHeight.value_or(area.Height), area.Width,
                             area.Height));
}

bool PlanRunner::StartFraming(std::string& refusal)
{
    // The zoom region is in pixels of a full-field frame: one is scanned first, kept by no event.
    ScanRequest full = request_;
    ScanSettings unTriggered = settings_;
    unTriggered.Trigger.Terminal.clear(); // the plan's time points wait for the edge, not this frame
    full.Mode = imXY;
    full.Zoom = ZoomAction::FullField;
    full.NumAverages = 1;
    if (!session_.Start(unTriggered, full, refusal)) return false;
    framing_ = true;
    state_ = PlanRunState::Scanning;
    return true;
}

void PlanRunner::FramingEnded()
{
    framing_ = false;
    const ImageSelection& zoom = *plan_.Zoom;
    if (zoom.right >= session_.FrameWidth() || zoom.bottom >= session_.FrameHeight())
        return EndWith(PlanEnd::Fault,
                       Formatted("The plan was not run: metadata.kestrava.ZOOM reaches beyond the full-field frame "
                                 "(%d x %d pixels)",
                                 session_.FrameWidth(), session_.FrameHeight()));
    request_.Zoom = ZoomAction::ZoomIn;
    request_.Selection = zoom;
    BeginEvent();
}

void PlanRunner::BeginEvent()
{
    const PlanEvent& event = events_[event_];
    PlanEventTimes times{event.T, event.PlannedSeconds, 0.0, false};
    if (event.Place) {
        times.P = event.Place->P;
        times.G = event.Place->G;
    }
    times_.push_back(times);
    observer_.EventStarted(event_, Events(), event.PlannedSeconds);
    if (event.Place) return MoveStage();
    BeginPlaceScans();
}

void PlanRunner::MoveStage()
{
    XYStageDrive& stage = *session_.XYStage();
    const PlanPlace& place = *events_[event_].Place;
    std::string refusal;
    if (!stage.MoveTo(place.X, place.Y, refusal))
        return EndWith(PlanEnd::Fault,
                       PlanStageFault(Formatted("refused the move to (%.2f, %.2f) um: ", place.X, place.Y) + refusal));
    stageSentAt_ = clock_();
    state_ = PlanRunState::MovingStage;
}

// A move is done only when the stage has ended it and the position it
// reports agrees with the target.
void PlanRunner::FollowStage()
{
    session_.Tick(); // polls the stage
    const XYStageDrive& stage = *session_.XYStage();
    const PlanPlace& place = *events_[event_].Place;
    const std::string target = Formatted("(%.2f, %.2f) um", place.X, place.Y);
    if (!stage.Fault().empty())
        return EndWith(PlanEnd::Fault, PlanStageFault("failed on the move to " + target + ": " + stage.Fault()));
    double x = 0, y = 0;
    if (!stage.Busy() && stage.Position(x, y)) {
        if (std::abs(x - place.X) > kStageAgreementMicrons || std::abs(y - place.Y) > kStageAgreementMicrons)
            return EndWith(PlanEnd::Fault,
                           PlanStageFault(Formatted("reported (%.2f, %.2f) um after the move to ", x, y) + target));
        return BeginPlaceScans();
    }
    if (clock_() - stageSentAt_ > kStageArrivalSeconds)
        EndWith(PlanEnd::Fault,
                PlanStageFault(Formatted("did not confirm the move to %s within %.0f s", target.c_str(), kStageArrivalSeconds)));
}

void PlanRunner::BeginPlaceScans()
{
    const PlanEvent& event = events_[event_];
    planeFocus_.clear();
    for (const PlanPlane& plane : event.Planes) planeFocus_.push_back(PlaneFocus(plan_, event, plane, focusAtStart_));
    // Each laser line's intensity follows the depth from its own start.
    planeLasers_.assign(planeFocus_.size(), startLasers_);
    for (std::size_t line = 0; line < startLasers_.size(); ++line) {
        const PlaneIntensities byDepth =
            IntensitiesByDepth(plan_.Power, planeFocus_, startLasers_[line].IntensityPercent);
        for (std::size_t z = 0; z < planeFocus_.size(); ++z) planeLasers_[z][line].IntensityPercent = byDepth.Percent[z];
        if (byDepth.Capped && !toldCapped_) {
            toldCapped_ = true;
            observer_.Told("Power by depth: the intensity of " + startLasers_[line].Name +
                           " would pass 100 % in the deeper planes; it is held at 100 % there.");
        }
    }
    scans_ = ScansOfEvent(plan_, planeFocus_, plan_.Power.On && !startLasers_.empty());
    // A place's own focus is reached before its one plane, as a stack's first is.
    if (!plan_.Z && event.Place && event.Place->Z) {
        scans_.front().MovesFocus = true;
        scans_.front().FocusMicrons = planeFocus_.front();
    }
    scan_ = 0;
    BeginScan();
}

void PlanRunner::BeginScan()
{
    if (!SetPlaneLasers()) return;
    if (!CurrentScan().MovesFocus) return PrepareScan();
    BoardFault refused;
    if (!focus_.Busy() && focus_.PositionKnown() && std::abs(focus_.Position() - CurrentScan().FocusMicrons) < 1e-9)
        return PrepareScan();
    if (!focus_.TryMoveTo(CurrentScan().FocusMicrons, refused))
        return EndWith(PlanEnd::Fault, PlanFocusFault("refused the move to " +
                                                      Formatted("%.2f um", CurrentScan().FocusMicrons) +
                                                      (refused.Present() ? ": " + refused.Describe() : "")));
    focusSentAt_ = clock_();
    state_ = PlanRunState::MovingFocus;
}

bool PlanRunner::SetPlaneLasers()
{
    const std::vector<LaserRecord>& lines = planeLasers_[CurrentScan().FirstPlane];
    if (plan_.Power.On && lasers_) {
        for (const LaserRecord& line : lines) {
            std::string error;
            if (lasers_->SetIntensity(line.Name, line.IntensityPercent, error)) continue;
            EndWith(PlanEnd::Fault, "The plan was stopped: the intensity of " + line.Name + " could not be set: " + error);
            return false;
        }
    }
    settings_.LaserLinesOn = lines;
    settings_.LaserLinesKnown = settings_.LaserLinesKnown || lasers_ != nullptr;
    return true;
}

void PlanRunner::FollowFocus()
{
    session_.Tick(); // polls the drive
    const FocusDrive& focus = focus_;
    if (!focus.Answering()) return EndWith(PlanEnd::Fault, PlanFocusFault("stopped answering"));
    if (!focus.Fault().empty()) return EndWith(PlanEnd::Fault, PlanFocusFault("failed: " + focus.Fault()));
    if (!focus.Busy() && focus.PositionKnown()) return PrepareScan();
    if (clock_() - focusSentAt_ > kFocusArrivalSeconds)
        EndWith(PlanEnd::Fault, PlanFocusFault(Formatted("did not reach %.2f um within %.0f s",
                                                         CurrentScan().FocusMicrons, kFocusArrivalSeconds)));
}

void PlanRunner::PrepareScan()
{
    const PlanScan& scan = CurrentScan();
    ScanSettings settings = settings_;
    ScanRequest request = request_;
    request.Mode = scan.Mode;
    // The records name the planes' step (not the settings'), wherever there is one.
    if (scan.StepMicrons != 0.0) settings.ZStepMicrons = scan.StepMicrons;
    if (scan.Mode == imXYZStack) {
        settings.NumZSections = scan.Planes;
        // The plan sends the focus to each stack's start itself.
        settings.ReturnFocusAfterStack = false;
    }
    edgePending_ = ScanWaitsForEdge();
    if (!edgePending_) settings.Trigger.Terminal.clear();
    std::string refusal;
    if (!session_.Start(settings, request, refusal)) return EndWith(PlanEnd::Fault, "The plan was stopped: " + refusal);
    request_.Zoom = ZoomAction::SameArea; // the zoom, once made, holds for every later scan
    state_ = PlanRunState::WaitingForTime;
    if (scan_ > 0 || SecondsUntilDue() <= 0.0) StartScan();
}

// Each frame waits when chosen; otherwise the first scan of each time point,
// or of the plan's first only.
bool PlanRunner::ScanWaitsForEdge() const
{
    const StartTriggerSettings& trigger = settings_.Trigger;
    if (trigger.Terminal.empty()) return false;
    return trigger.EachFrame || (scan_ == 0 && (trigger.EachTimePoint || event_ == 0));
}

// The edge started the time point: its actual time, and for a plan that
// waits only once, the plan's clock starts with it.
void PlanRunner::EdgeSeen()
{
    edgePending_ = false;
    if (scan_ != 0) return;
    if (event_ == 0 && !settings_.Trigger.EachTimePoint) planStart_ = clock_();
    scanStartedAt_ = SincePlanStart();
    times_.back().ActualSeconds = scanStartedAt_;
}

double PlanRunner::SecondsUntilDue() const
{
    if (state_ != PlanRunState::WaitingForTime || scan_ > 0) return 0.0;
    return std::max(events_[event_].PlannedSeconds - SincePlanStart(), 0.0);
}

void PlanRunner::StartScan()
{
    // Scanning before the tick that starts the frame: a short frame may be stored within it.
    scanStartedAt_ = SincePlanStart();
    if (scan_ == 0) times_.back().ActualSeconds = scanStartedAt_;
    state_ = PlanRunState::Scanning;
    FollowScan();
}

void PlanRunner::FollowScan()
{
    session_.Tick();
    if (edgePending_ && session_.Active() && !session_.WaitingForTrigger() && session_.RunState() == ScanRunState::Streaming)
        EdgeSeen();
    if (!pendingFault_.empty()) return EndWith(PlanEnd::Fault, "The plan was stopped: " + pendingFault_);
    if (!session_.Active()) ScanEnded();
}

void PlanRunner::ScanEnded()
{
    const ScanOutcome& outcome = session_.Outcome();
    if (outcome.End == ScanEnd::Fault) return EndWith(PlanEnd::Fault, outcome.Reason);
    if (outcome.End != ScanEnd::Completed) return EndWith(PlanEnd::Stopped, "");
    if (framing_) return FramingEnded();
    if (++scan_ < static_cast<int>(scans_.size())) return BeginScan();
    times_.back().Whole = true;
    ++outcome_.EventsWhole;
    observer_.EventEnded(times_.back());
    NextEvent();
}

void PlanRunner::NextEvent()
{
    if (++event_ >= Events()) {
        // A plan that moved the focus takes it back where it started, as a stack does.
        if ((plan_.Z || focusMovedByPlaces_) && settings_.ReturnFocusAfterStack)
            focus_.MoveTo(focusAtStart_);
        return EndWith(PlanEnd::Completed, "");
    }
    if (hookTimeoutSeconds_ > 0.0) awaitingHook_ = true;
    if (awaitingHook_ || paused_) {
        state_ = PlanRunState::Held;
        heldSince_ = clock_();
        if (awaitingHook_) observer_.EventHeld(event_);
        return;
    }
    const double late = SincePlanStart() - events_[event_].PlannedSeconds;
    // The places of one time point follow one another: only a time point's first may come late.
    const bool newTimePoint = events_[event_].T != events_[event_ - 1].T;
    if (newTimePoint && late > 0.0 && !toldBackToBack_) {
        toldBackToBack_ = true;
        observer_.Told(Formatted("Time point %d was due %.3f s before time point %d ended: the interval is shorter "
                                 "than an event, so the time points run back to back.",
                                 events_[event_].T + 1, late, events_[event_ - 1].T + 1));
    }
    BeginEvent();
}

void PlanRunner::HoldBetweenEvents(double timeoutSeconds) { hookTimeoutSeconds_ = std::max(timeoutSeconds, 0.0); }

void PlanRunner::Proceed(const ScanSettings* settings)
{
    if (!awaitingHook_) return;
    awaitingHook_ = false;
    if (settings) {
        settings_ = *settings;
        for (const PlanSetting& setting : plan_.Settings) setting.Key->Set(settings_, setting.Value);
        // Intensities the hook set are the next event's start, unless the plan sets them by depth.
        if (!plan_.Power.On) startLasers_ = lasers_ ? lasers_->LinesOn() : settings_.LaserLinesOn;
    }
    ReleaseHold();
}

void PlanRunner::Pause()
{
    if (Running()) paused_ = true;
}

void PlanRunner::Resume()
{
    paused_ = false;
    ReleaseHold();
}

// Held past its planned time, an event starts as soon as it is let go: the
// hold, not the interval, made it late, so nothing is told of it.
void PlanRunner::ReleaseHold()
{
    if (state_ != PlanRunState::Held || awaitingHook_ || paused_) return;
    BeginEvent();
}

void PlanRunner::FollowHold()
{
    session_.Tick(); // polls the focus while held
    if (awaitingHook_ && clock_() - heldSince_ > hookTimeoutSeconds_)
        EndWith(PlanEnd::Fault, Formatted("The plan was stopped: the hook between events did not answer within %g s",
                                          hookTimeoutSeconds_));
}

bool PlanRunner::PlaneOfSection(int section, PlanPlaneTaken& taken) const
{
    if (state_ != PlanRunState::Scanning || framing_) return false;
    const int plane = CurrentScan().FirstPlane + section;
    const PlanEvent& event = events_[event_];
    if (section < 0 || plane >= static_cast<int>(event.Planes.size())) return false;
    taken = {event.T, event.Planes[plane].Z, event.PlannedSeconds, times_.back().ActualSeconds, planeFocus_[plane],
             planeLasers_[plane], times_.back().P, times_.back().G, event.Place};
    return true;
}

void PlanRunner::PlaneStored(int section, int sectionsAvailable)
{
    PlanPlaneTaken taken;
    if (section >= sectionsAvailable || !PlaneOfSection(section, taken)) return;
    if (edgePending_) EdgeSeen(); // the edge came within the tick that started the frame
    RawSection raw;
    std::string error;
    // The engine is inside its store: a fault ends the plan once it is out.
    if (!LoadRawImage(session_.RawFileName(), section, raw, error)) {
        if (pendingFault_.empty()) pendingFault_ = "a stored section could not be read back: " + error;
        return;
    }
    // The record's time counts from the plan's start, not from its own scan's.
    raw.Record.SecondsSinceStart += scanStartedAt_;
    error = observer_.PlaneStored(taken, raw);
    if (!error.empty() && pendingFault_.empty()) pendingFault_ = error;
}

void PlanRunner::Tick()
{
    switch (state_) {
    case PlanRunState::MovingStage: return FollowStage();
    case PlanRunState::MovingFocus: return FollowFocus();
    case PlanRunState::WaitingForTime:
        if (SecondsUntilDue() <= 0.0) StartScan();
        return;
    case PlanRunState::Scanning: return FollowScan();
    case PlanRunState::Held: return FollowHold();
    default: session_.Tick(); // polls the focus between plans
    }
}

void PlanRunner::Stop()
{
    if (!Running()) return;
    if (session_.Active()) session_.Stop();
    EndWith(PlanEnd::Stopped, "");
}

void PlanRunner::StopWith(const std::string& cause)
{
    if (!Running()) return;
    if (session_.Active()) session_.Stop();
    EndWith(PlanEnd::Stopped, cause);
}

void PlanRunner::EndWith(PlanEnd end, const std::string& reason)
{
    if (state_ == PlanRunState::Ended) return;
    if (session_.Active()) session_.Stop();
    state_ = PlanRunState::Ended;
    outcome_.End = end;
    outcome_.Reason = reason;
    observer_.Ended(outcome_);
}
