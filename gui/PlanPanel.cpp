/*
 * Starts, drives and ends the one plan that can be under way: a time-lapse built from the window's
 * scan, or a plan read from a JSON file. Both ways check the plan, ask for a target and end in
 * RunPlan, which creates run_; a non-null run_ is what running means here. Tick then moves the run
 * along, called by the window, by Stop and by a one-shot timer, until it reports its end and run_
 * is dropped. The stack buttons only edit range_, which the next time-lapse takes along.
 */
#include "gui/PlanPanel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "core/Formatted.h"
#include "core/PlanParser.h"
#include "core/PlanPlaces.h"
#include "core/ScanSession.h"
#include "gui/NamedWidget.h"
#include "gui/UserPrompts.h"
#include "gui/ValidatedEdit.h"
#include "gui/WindowPlanRun.h"

namespace {

// A plan file larger than this is no plan anyone wrote.
constexpr qint64 kMaxWindowPlanBytes = 16 * 1024 * 1024;
// The due wake-up comes this early; the runner waits out the rest itself.
constexpr double kDueWakeEarlySeconds = 0.002;

// The limits go in before the value, so the value is not set against whatever limits a new edit
// starts with.
TValidatedEdit* PlanNumberEdit(const char* name, const char* format, const char* units, double lo, double hi, double value)
{
    auto* edit = Named<TValidatedEdit>(name);
    edit->SetNumberFormat(format);
    edit->SetUnits(units);
    edit->SetLoLimit(static_cast<float>(lo));
    edit->SetHiLimit(static_cast<float>(hi));
    edit->SetValue(static_cast<float>(value));
    return edit;
}

bool ReadWindowPlanFile(const QString& path, ExperimentPlan& plan, std::string& error)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        error = "no such file";
        return false;
    }
    // The size is checked before readAll, which would take the whole file into memory. A file of
    // exactly 16777216 bytes still passes.
    if (info.size() > kMaxWindowPlanBytes) {
        error = "larger than a plan can be (16 MiB)";
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = "it could not be read";
        return false;
    }
    return ParsePlanJson(file.readAll().toStdString(), plan, error);
}

} // namespace

TPlanPanel::TPlanPanel(ScanSession& session, FocusDrive& focus, TLaser& laser, UserPrompts& prompts, Window window,
                       QWidget* parent)
    : QGroupBox(QStringLiteral(" Time-lapse "), parent), session_(session), focus_(focus), laser_(laser),
      prompts_(prompts), window_(std::move(window))
{
    setObjectName("TimeLapseGrp");
    auto* grid = new QGridLayout(this);
    edTimeLapseInterval = PlanNumberEdit("edTimeLapseInterval", "%.1f", "s", 0.1, 86400, 30);
    edTimeLapseInterval->setToolTip("Time between the starts of two time points");
    edTimeLapseCount = PlanNumberEdit("edTimeLapseCount", "%.0f", "", 1, kMaxPlanTimePoints, 10);
    edTimeLapseCount->setToolTip("Number of time points");
    bRunTimeLapse = Named<QPushButton>("bRunTimeLapse", "Run Time-lapse");
    bRunTimeLapse->setToolTip("Take the scan set above at every time point into one dataset");
    bSetStackTop = Named<QPushButton>("bSetStackTop", "Set top");
    bSetStackTop->setToolTip("The stack starts where the focus is now");
    bSetStackBottom = Named<QPushButton>("bSetStackBottom", "Set bottom");
    bSetStackBottom->setToolTip("The stack ends where the focus is now");
    edStackRange = PlanNumberEdit("edStackRange", "%.1f", "um", 0, 100000, 20);
    bStackAroundFocus = Named<QPushButton>("bStackAroundFocus", "Around focus");
    bStackAroundFocus->setToolTip("The stack spans this range centred on the focus");
    bClearStackRange = Named<QPushButton>("bClearStackRange", "From focus");
    bClearStackRange->setToolTip("The stack starts where the focus is, with the sections and spacing above");
    lbStackRange = Named<QLabel>("lbStackRange");
    grid->addWidget(new QLabel("Interval"), 0, 0);
    grid->addWidget(edTimeLapseInterval, 0, 1);
    grid->addWidget(new QLabel("Time points"), 0, 2);
    grid->addWidget(edTimeLapseCount, 0, 3);
    grid->addWidget(bSetStackTop, 1, 0);
    grid->addWidget(bSetStackBottom, 1, 1);
    grid->addWidget(edStackRange, 1, 2);
    grid->addWidget(bStackAroundFocus, 1, 3);
    grid->addWidget(lbStackRange, 2, 0, 1, 3);
    grid->addWidget(bClearStackRange, 2, 3);
    grid->addWidget(bRunTimeLapse, 3, 0, 1, 4);
    connect(bRunTimeLapse, &QPushButton::clicked, this, &TPlanPanel::bRunTimeLapseClick);
    connect(bSetStackTop, &QPushButton::clicked, this, &TPlanPanel::bSetStackTopClick);
    connect(bSetStackBottom, &QPushButton::clicked, this, &TPlanPanel::bSetStackBottomClick);
    connect(bStackAroundFocus, &QPushButton::clicked, this, &TPlanPanel::bStackAroundFocusClick);
    connect(bClearStackRange, &QPushButton::clicked, this, &TPlanPanel::bClearStackRangeClick);
    dueTimer_ = new QTimer(this);
    // Once fired, a single-shot timer is no longer active, which is what lets ArmDueWakeUp arm it
    // again.
    dueTimer_->setSingleShot(true);
    dueTimer_->setTimerType(Qt::PreciseTimer);
    connect(dueTimer_, &QTimer::timeout, this, &TPlanPanel::Tick);
    ShowRange();
}

// Defaulted here and not in the header, because unique_ptr needs the whole TWindowPlanRun type to
// delete it and the header only declares the name.
TPlanPanel::~TPlanPanel() = default;

double TPlanPanel::FocusNow() const { return session_.Focus().Position(); }

// The first end set gives a range of no length: at a focus of 10 both ends are 10. Setting the
// bottom at 30 then makes it 10 to 30. The ends are not sorted, so a start beyond the end stays as
// it was set.
void TPlanPanel::bSetStackTopClick()
{
    const double focus = FocusNow();
    range_ = StackRange{focus, range_ ? range_->EndMicrons : focus};
    ShowRange();
}

void TPlanPanel::bSetStackBottomClick()
{
    const double focus = FocusNow();
    range_ = StackRange{range_ ? range_->StartMicrons : focus, focus};
    ShowRange();
}

void TPlanPanel::bStackAroundFocusClick()
{
    range_ = StackAroundFocus(FocusNow(), edStackRange->GetValue());
    ShowRange();
}

void TPlanPanel::bClearStackRangeClick()
{
    range_.reset();
    ShowRange();
}

void TPlanPanel::ShowRange()
{
    if (!range_) {
        lbStackRange->setText("Stack: from the focus");
        return;
    }
    const double step = window_.ScanChoice ? window_.ScanChoice().StepMicrons : 1.0;
    lbStackRange->setText(QString::fromStdString(Formatted("Stack: %.2f to %.2f um, %d sections", range_->StartMicrons,
                                                           range_->EndMicrons, SectionsInRange(*range_, step))));
}

void TPlanPanel::bRunTimeLapseClick()
{
    TimeLapseChoice choice = window_.ScanChoice();
    choice.IntervalSeconds = edTimeLapseInterval->GetValue();
    choice.Count = static_cast<int>(edTimeLapseCount->GetValue());
    choice.Range = range_;
    // Refused before the save dialog opens, so the user does not pick a name for a plan that will
    // not be started.
    if (const std::string refusal = TimeLapseRefusal(choice); !refusal.empty()) return Refuse(refusal);
    const std::string target = ChooseTarget();
    if (!target.empty()) RunPlan(TimeLapsePlan(choice), target);
}

void TPlanPanel::mnRunPlanClick()
{
    const QString path = prompts_.ChooseOpenFile("Run Plan", QString(), "Experiment plans (*.json);;All files (*)");
    if (path.isEmpty()) return;
    ExperimentPlan plan;
    std::string error;
    if (!ReadWindowPlanFile(path, plan, error)) return Refuse(QFileInfo(path).fileName().toStdString() + ": " + error);
    const std::string target = ChooseTarget();
    if (!target.empty()) RunPlan(plan, target);
}

// An empty result means there is no target: the dialog was cancelled, or the name was taken and
// the user has been told. Callers then just stop.
std::string TPlanPanel::ChooseTarget()
{
    const QString chosen = prompts_.ChooseSaveFile("Save the plan's dataset as", QString(), "plan.ome.zarr",
                                                   "OME-Zarr store (*.ome.zarr);;OME-TIFF (*.tif)");
    if (chosen.isEmpty()) return {};
    // The dataset never replaces what is there: nothing already saved is lost.
    if (QFileInfo::exists(chosen)) {
        // The check is true for folders as well as files, which matters because an OME-Zarr store
        // is a folder.
        Refuse(QDir::toNativeSeparators(chosen).toStdString() + " already exists; choose another name");
        return {};
    }
    return chosen.toStdString();
}

// The refusals that need no answer come first, then the question about unsaved sections, and only
// then is run_ made. Each false return leaves run_ as it was found.
bool TPlanPanel::RunPlan(const ExperimentPlan& plan, const std::string& target)
{
    // The menu's handler can still get here during a run, as only the time-lapse button is
    // disabled below.
    if (run_) {
        Refuse("a plan is running");
        return false;
    }
    if (PlanMovesStage(plan)) {
        // Its places' planes would land on one another's (t, z) in one dataset.
        Refuse("The plan was not started: stage_positions and grid_plan: a plan that moves the stage cannot be "
               "written to the window's dataset");
        return false;
    }
    ScanRequest request;
    if (window_.MayReplaceUnsaved && !window_.MayReplaceUnsaved()) return false;
    // Reached only when the user agreed or the window supplied no question, so the request may let
    // the last scan's unsaved sections be replaced.
    request.ReplaceUnexported = true;
    run_ = std::make_unique<TWindowPlanRun>(session_, focus_, window_.Face(), laser_, plan, window_.Settings(), target);
    std::string refusal;
    if (!run_->Start(request, refusal)) {
        // A run that did not start has to go, or Running would stay true and the guard at the top
        // would refuse every later plan.
        run_.reset();
        Refuse("The plan was not started: " + refusal);
        return false;
    }
    bRunTimeLapse->setEnabled(false);
    // The first tick comes at once, so progress is shown and the wake-up armed without waiting for
    // the window's next tick.
    Tick();
    return true;
}

void TPlanPanel::Tick()
{
    if (!run_) return;
    const bool ended = run_->Tick();
    // The runner belongs to run_, so this reference must not be used after the reset below.
    const PlanRunner& runner = run_->Runner();
    if (ended) {
        emit PlanProgress(run_->EventsWhole(), runner.Events(),
                          QString::fromStdString(Formatted("Plan: %d of %d events taken", run_->EventsWhole(), runner.Events())));
        // The end and the files saved are the last word in the status line.
        for (const std::string& line : run_->TakeLines()) window_.StatusLine(line);
        // Dropped before PlanEnded goes out, so a slot finds Running false and can start the next
        // plan. The return right after the signal keeps this call from touching that new run.
        run_.reset();
        dueTimer_->stop();
        bRunTimeLapse->setEnabled(true);
        emit PlanEnded();
        return;
    }
    for (const std::string& line : run_->TakeLines()) window_.StatusLine(line);
    emit PlanProgress(run_->EventsWhole(), runner.Events(),
                      QString::fromStdString(PlanProgressLine(runner.CurrentEvent(), runner.Events(), runner.SecondsUntilDue())));
    ArmDueWakeUp();
}

double TPlanPanel::SecondsUntilDue() const { return run_ ? run_->Runner().SecondsUntilDue() : 0.0; }

// Needs a run_. A time point due in 10 s arms the timer for about 9998 ms; one less than 2 ms away
// gives 0, which fires at the next pass of the event loop. A timer already armed is left alone, so
// the window's ticks do not keep restarting it.
void TPlanPanel::ArmDueWakeUp()
{
    const double due = run_->Runner().SecondsUntilDue();
    if (due <= 0.0 || dueTimer_->isActive()) return;
    dueTimer_->start(static_cast<int>(std::max(0.0, due - kDueWakeEarlySeconds) * 1000.0));
}

// Ticks at once, so that an end brought about by the stop is reported now and not at the window's
// next tick.
void TPlanPanel::Stop()
{
    if (!run_) return;
    run_->Stop();
    Tick();
}

void TPlanPanel::Refuse(const std::string& reason)
{
    window_.StatusLine(reason);
    prompts_.ShowMessage(QString::fromStdString(reason));
}
