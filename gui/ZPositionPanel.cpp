#include "gui/ZPositionPanel.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "core/FocusTravel.h"
#include "core/Formatted.h"
#include "core/ScanSession.h"
#include "devices/ZStageUnit.h"
#include "gui/NamedWidget.h"
#include "gui/UserPrompts.h"
#include "gui/ValidatedEdit.h"

TZPositionPanel::TZPositionPanel(ScanSession& session, TZStage& stage, UserPrompts& prompts,
                                 std::function<ScanSettings()> settings,
                                 std::function<void(const std::string&)> statusLine, QWidget* parent)
    : QGroupBox(QStringLiteral(" Z Position "), parent), session_(session), stage_(stage), prompts_(prompts),
      settings_(std::move(settings)), statusLine_(std::move(statusLine))
{
    setObjectName("ZPositionGrp");
    auto* grid = new QGridLayout(this);
    edZTop = Named<QLabel>("edZTop", "0.00 um");
    edZTop->setToolTip("Stage position on Z axis");
    edGotoZPosition = Named<TValidatedEdit>("edGotoZPosition");
    edGotoZPosition->SetNumberFormat("%.2f");
    edGotoZPosition->SetUnits("um");
    edGotoZPosition->SetLoLimit(-1000000);
    edGotoZPosition->SetHiLimit(1000000);
    edGotoZPosition->SetValue(0);
    edGotoZPosition->setToolTip("Z axis position to move to");
    bGotoZPosition = Named<QPushButton>("bGotoZPosition", "Go To");
    bGotoZPosition->setToolTip("Move stage to specified Z axis position");
    grid->addWidget(edZTop, 0, 0, 1, 2);
    grid->addWidget(edGotoZPosition, 1, 0);
    grid->addWidget(bGotoZPosition, 1, 1);
    connect(bGotoZPosition, &QPushButton::clicked, this, &TZPositionPanel::bGotoZPositionClick);
    connect(edGotoZPosition, &QLineEdit::returnPressed, this, &TZPositionPanel::bGotoZPositionClick);
}

void TZPositionPanel::bGotoZPositionClick()
{
    const double target = edGotoZPosition->GetValue();
    // The field goes back to where the focus is, so it never shows a target
    // the focus was not sent to.
    if (const std::string busy = session_.HandFocusRefusal(); !busy.empty()) {
        // The user sees the scan stepping: the status box says why, no dialog stops it.
        edGotoZPosition->SetValue(static_cast<float>(stage_.ZPosition));
        statusLine_(busy);
        return;
    }
    const std::string refusal = FocusTargetRefusal(FocusTravelOf(settings_(), session_.Focus()), target);
    if (!refusal.empty()) {
        edGotoZPosition->SetValue(static_cast<float>(stage_.ZPosition));
        statusLine_(refusal);
        prompts_.ShowMessage(QString::fromStdString(refusal));
        return;
    }
    if (stage_.MoveTo(target)) return;
    // The board has said why; the status box says where the focus stays.
    statusLine_(Formatted("The focus was not moved to %.2f um (the board refused the piezo output write); it stays "
                          "at %.2f um.",
                          target, stage_.ZPosition));
}

void TZPositionPanel::ShowZPosition()
{
    // A piezo reports no position: its commanded one (by Go To, a stack or the
    // scan's waveform) is shown as a controller's reported one is.
    if (stage_.Enabled() || stage_.StageType() == TZStage::stPiezo)
        edZTop->setText(QString::asprintf("%.2f um", stage_.ZPosition));
}

void TZPositionPanel::ShowFocusTarget(double microns)
{
    edGotoZPosition->SetValue(static_cast<float>(microns));
    ShowZPosition();
}

void TZPositionPanel::ShowWhereTheFocusIs() { ShowFocusTarget(stage_.ZPosition); }
