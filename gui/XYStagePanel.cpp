/*
 * Builds the XY stage group and carries a typed target to the stage drive held by the session. A
 * click reads both fields and goes through MoveStageTo, which either starts the move and refreshes
 * the readout, or gives one refusal text to both the status line and a dialog. The drive is asked
 * from the session on each call and may be null. The readout is drawn at construction and after an
 * accepted move, so following a move to its end needs further calls of ShowXYPosition.
 */
#include "gui/XYStagePanel.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "core/Formatted.h"
#include "core/ScanSession.h"
#include "gui/NamedWidget.h"
#include "gui/UserPrompts.h"
#include "gui/ValidatedEdit.h"

namespace {

// The wide limits are not the stage's travel: a target outside that is left for the drive's MoveTo
// to refuse.
TValidatedEdit* StageEdit(const char* name, const char* hint)
{
    auto* edit = Named<TValidatedEdit>(name);
    edit->SetNumberFormat("%.2f");
    edit->SetUnits("um");
    edit->SetLoLimit(-1000000);
    edit->SetHiLimit(1000000);
    edit->SetValue(0);
    edit->setToolTip(hint);
    return edit;
}

} // namespace

TXYStagePanel::TXYStagePanel(ScanSession& session, UserPrompts& prompts,
                             std::function<void(const std::string&)> statusLine, QWidget* parent)
    : QGroupBox(QStringLiteral(" XY Stage "), parent), session_(session), prompts_(prompts),
      statusLine_(std::move(statusLine))
{
    setObjectName("XYStageGrp");
    auto* grid = new QGridLayout(this);
    lbXYPosition = Named<QLabel>("lbXYPosition");
    lbXYPosition->setToolTip("Where the XY stage stands");
    edGotoXPosition = StageEdit("edGotoXPosition", "X position to move to");
    edGotoYPosition = StageEdit("edGotoYPosition", "Y position to move to");
    bGotoXYPosition = Named<QPushButton>("bGotoXYPosition", "Go To");
    bGotoXYPosition->setToolTip("Move the XY stage to the X and Y given");
    grid->addWidget(lbXYPosition, 0, 0, 1, 3);
    grid->addWidget(edGotoXPosition, 1, 0);
    grid->addWidget(edGotoYPosition, 1, 1);
    grid->addWidget(bGotoXYPosition, 1, 2);
    connect(bGotoXYPosition, &QPushButton::clicked, this, &TXYStagePanel::bGotoXYPositionClick);
    ShowXYPosition();
}

void TXYStagePanel::bGotoXYPositionClick() { MoveStageTo(edGotoXPosition->GetValue(), edGotoYPosition->GetValue()); }

bool TXYStagePanel::MoveStageTo(double x, double y)
{
    std::string refusal;
    // The tests run in this order so that a missing stage is never dereferenced and no move
    // command goes out during a scan. Only MoveTo fills in its own reason, which then gets the
    // prefix below.
    XYStageDrive* stage = session_.XYStage();
    if (stage == nullptr) refusal = "This instrument has no XY stage.";
    else if (session_.Active()) refusal = "The XY stage stays put while a scan runs: the specimen would move under it.";
    else if (stage->MoveTo(x, y, refusal)) {
        ShowXYPosition();
        return true;
    } else
        refusal = "The XY stage was not moved: " + refusal;
    statusLine_(refusal);
    prompts_.ShowMessage(QString::fromStdString(refusal));
    return false;
}

void TXYStagePanel::ShowXYPosition()
{
    const XYStageDrive* stage = session_.XYStage();
    double x = 0, y = 0;
    // Busy and Fault are asked before Position, so coordinates appear only for a stage that is at
    // rest and without a fault. For example, x = 12.5 and y = -3 show as "X 12.50 um, Y -3.00 um".
    if (stage == nullptr) lbXYPosition->setText("No XY stage");
    else if (stage->Busy()) lbXYPosition->setText("Moving");
    else if (!stage->Fault().empty()) lbXYPosition->setText(QString::fromStdString("Not known: " + stage->Fault()));
    else if (!stage->Position(x, y)) lbXYPosition->setText("Not known");
    else lbXYPosition->setText(QString::fromStdString(Formatted("X %.2f um, Y %.2f um", x, y)));
}
