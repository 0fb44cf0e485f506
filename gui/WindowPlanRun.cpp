/*
 * Carries out one experiment plan and stores the planes it yields in a dataset. After Start, the
 * owner calls Tick until it returns true; the runner hands planes to PlaneStored along the way.
 * Finish then closes the dataset and gives the session back the observer it should have outside
 * the run. Messages for the user collect until TakeLines fetches them.
 */
#include "gui/WindowPlanRun.h"

#include "core/Formatted.h"
#include "core/PlanEvents.h"
#include "files/ZarrStoreFolder.h"

namespace {

// A target named as a Zarr store decides the format by itself; the ImageJ setting counts only for
// other targets.
kestrava::DatasetFormat WindowPlanFormat(const std::string& target, const ScanSettings& settings)
{
    if (kestrava::zarr::IsStoreName(target)) return kestrava::DatasetFormat::OmeZarr;
    return settings.SaveAsImageJHyperstack ? kestrava::DatasetFormat::ImageJStack : kestrava::DatasetFormat::OmeTiffSet;
}

int PlanesPerEvent(const ExperimentPlan& plan) { return plan.Z ? static_cast<int>(plan.Z->Microns.size()) : 1; }

} // namespace

// dataset_ is built from the members plan_, settings_ and target_, so these must be declared
// before it; the parameter target is already moved from by then.
TWindowPlanRun::TWindowPlanRun(ScanSession& session, FocusDrive& focus, ScanObserver& face, TLaser& laser,
                               const ExperimentPlan& plan, const ScanSettings& settings, std::string target)
    : session_(session), face_(&face), plan_(plan), settings_(settings), target_(std::move(target)),
      dataset_(WindowPlanFormat(target_, settings_), target_, static_cast<int>(PlanEvents(plan_).size()),
               PlanesPerEvent(plan_)),
      lasers_(laser), runner_(session, focus, face, *this, SteadyClockSeconds, &lasers_),
      planHears_(&session.Observer())
{
    // With several phases the intervals may differ, so no single time increment is given.
    if (plan_.TimePhases.size() == 1) dataset_.SetTimeIncrement(plan_.TimePhases[0].IntervalSeconds);
    dataset_.SetStoreFormat({settings_.ZarrVersion, settings_.ZarrShardSections});
}

TWindowPlanRun::~TWindowPlanRun()
{
    // Whatever ends the run, the whole events taken are kept.
    if (runner_.Running()) runner_.Stop();
    // Skipped when Tick has already finished the run, so the dataset is not closed twice.
    if (!finished_) Finish();
    session_.SetObserver(*face_);
}

bool TWindowPlanRun::Start(const ScanRequest& request, std::string& refusal)
{
    if (runner_.Start(plan_, settings_, request, refusal)) return true;
    session_.SetObserver(*face_);
    return false;
}

bool TWindowPlanRun::Tick()
{
    if (finished_) return true;
    KeepHearingTheEngine();
    if (runner_.Running()) runner_.Tick();
    // Asked again after the runner's step, so the call in which the plan ends also saves it.
    if (runner_.Running()) return false;
    Finish();
    return true;
}

// If another observer was set during the run, it becomes the one to restore at the end, and the
// plan's own is put back so that the run goes on hearing the session.
void TWindowPlanRun::KeepHearingTheEngine()
{
    ScanObserver* now = &session_.Observer();
    if (now == planHears_) return;
    face_ = now;
    session_.SetObserver(*planHears_);
}

int TWindowPlanRun::EventsWhole() const
{
    int whole = 0;
    for (const PlanEventTimes& times : runner_.EventTimes()) whole += times.Whole ? 1 : 0;
    return whole;
}

std::vector<std::string> TWindowPlanRun::TakeLines()
{
    std::vector<std::string> lines;
    lines.swap(lines_);
    return lines;
}

// An empty result means the plane was stored. Only successful writes are counted, and Finish
// relies on that count to tell whether there is anything to save.
std::string TWindowPlanRun::PlaneStored(const PlanPlaneTaken& plane, const RawSection& section)
{
    std::string error;
    if (!dataset_.Write(plane.T, plane.Z, section, error)) return "the dataset could not take a plane: " + error;
    ++planes_;
    return {};
}

void TWindowPlanRun::Finish()
{
    finished_ = true;
    session_.SetObserver(*face_);
    const PlanOutcome& outcome = runner_.Outcome();
    const bool whole = outcome.End == PlanEnd::Completed;
    if (!whole) lines_.push_back("The plan ended early: " + (outcome.Reason.empty() ? std::string("stopped") : outcome.Reason));
    if (planes_ == 0) {
        lines_.push_back("No plane was taken; nothing was saved.");
        return;
    }
    std::string error;
    if (!dataset_.Finish(!whole, error)) {
        lines_.push_back("The plan's dataset was not saved: " + error);
        return;
    }
    saved_ = dataset_.Files();
    if (!whole)
        lines_.push_back(Formatted("The %d whole time point(s) taken are saved, marked as a partial result.",
                                   outcome.EventsWhole));
    for (const std::string& file : saved_) lines_.push_back("Saved: " + file);
}
