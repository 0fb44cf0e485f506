// The window's plans: "Time-lapse" (an interval and a count of the window's
// scan), the stack's start and end set from the current focus ("set top",
// "set bottom", or a range around the focus), and a plan file run as it is
// (File > Run Plan...). The plan's progress is told through PlanProgress;
// the window's Stop ends the plan, keeping every whole event. The plan itself
// is plain code (TimeLapsePlan, the plan parser and runner); this binds it.
#pragma once

#include <QGroupBox>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/PlanModel.h"
#include "core/ScanSettings.h"
#include "core/TimeLapsePlan.h"

class QLabel;
class QPushButton;
class QTimer;
class FocusDrive;
class ScanObserver;
class ScanSession;
class TLaser;
class TValidatedEdit;
class TWindowPlanRun;
class UserPrompts;

class TPlanPanel : public QGroupBox {
    Q_OBJECT
public:
    struct Window {
        std::function<ScanSettings()> Settings;       // the settings in force, lasers included
        std::function<TimeLapseChoice()> ScanChoice; // the window's mode, resolution, averages, sections and step
        std::function<ScanObserver&()> Face;          // who sees the engine's scans now
        std::function<void(const std::string&)> StatusLine;
        // Asked before a plan replaces the last scan's unsaved sections; false: not started.
        std::function<bool()> MayReplaceUnsaved;
    };
    TPlanPanel(ScanSession& session, FocusDrive& focus, TLaser& laser, UserPrompts& prompts, Window window,
               QWidget* parent = nullptr);
    ~TPlanPanel() override;

    void bRunTimeLapseClick();
    void mnRunPlanClick();
    void bSetStackTopClick();
    void bSetStackBottomClick();
    void bStackAroundFocusClick();
    void bClearStackRangeClick();
    // Runs a plan into `target`; false (said in the status and a message) when it cannot start.
    bool RunPlan(const ExperimentPlan& plan, const std::string& target);
    // The window's ticks and Stop.
    void Tick();
    void Stop();
    bool Running() const { return run_ != nullptr; }
    // Until the plan's next time point is due (0 when none waits).
    double SecondsUntilDue() const;
    const std::optional<StackRange>& Range() const { return range_; }

    TValidatedEdit* edTimeLapseInterval = nullptr;
    TValidatedEdit* edTimeLapseCount = nullptr;
    QPushButton* bRunTimeLapse = nullptr;
    QPushButton* bSetStackTop = nullptr;
    QPushButton* bSetStackBottom = nullptr;
    TValidatedEdit* edStackRange = nullptr;
    QPushButton* bStackAroundFocus = nullptr;
    QPushButton* bClearStackRange = nullptr;
    QLabel* lbStackRange = nullptr;

signals:
    // Events whole of all, and the line the status shows ("Plan: event 2 of 5, ...").
    void PlanProgress(int eventsDone, int events, const QString& line);
    void PlanEnded();

private:
    std::string ChooseTarget();
    void Refuse(const std::string& reason);
    void ShowRange();
    void ArmDueWakeUp();
    double FocusNow() const;

    ScanSession& session_;
    FocusDrive& focus_;
    TLaser& laser_;
    UserPrompts& prompts_;
    Window window_;
    std::optional<StackRange> range_;
    std::unique_ptr<TWindowPlanRun> run_;
    QTimer* dueTimer_ = nullptr; // wakes the runner when a time point is due before the next tick
};
