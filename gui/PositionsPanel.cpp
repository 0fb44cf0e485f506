/*
 * Keeps a list of places and moves the stage and the focus to one of them. positions_ is the list
 * itself and the list box its picture: ShowList rebuilds the box after every change, so a row
 * number is also an index into positions_. ShowPlaces and Places carry the list and the tile
 * numbers in from the settings and back out. A list that cannot be read is held as text in
 * unreadPositions_ while positions_ is empty, and goes back out unchanged until a position is
 * added.
 */
#include "gui/PositionsPanel.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "core/FocusTravel.h"
#include "core/PositionList.h"
#include "core/ScanSession.h"
#include "gui/NamedWidget.h"
#include "gui/UserPrompts.h"
#include "gui/ValidatedEdit.h"
#include "gui/XYStagePanel.h"

namespace {

TValidatedEdit* TileEdit(const char* name, const char* format, const char* units, float lo, float hi, float value)
{
    auto* edit = Named<TValidatedEdit>(name);
    edit->SetNumberFormat(format);
    edit->SetUnits(units);
    edit->SetLoLimit(lo);
    edit->SetHiLimit(hi);
    edit->SetValue(value);
    return edit;
}

QPushButton* PositionButton(const char* name, const char* caption, const char* hint)
{
    auto* button = Named<QPushButton>(name, caption);
    button->setToolTip(hint);
    return button;
}

} // namespace

TPositionsPanel::TPositionsPanel(ScanSession& session, TXYStagePanel& xyStage, UserPrompts& prompts,
                                 std::function<ScanSettings()> settings,
                                 std::function<void(const std::string&)> statusLine, QWidget* parent)
    : QGroupBox(QStringLiteral(" Positions "), parent), session_(session), xyStage_(xyStage), prompts_(prompts),
      settings_(std::move(settings)), statusLine_(std::move(statusLine))
{
    setObjectName("PositionsGrp");
    auto* grid = new QGridLayout(this);
    lbPositions = Named<QListWidget>("lbPositions");
    lbPositions->setMaximumHeight(60);
    bAddPosition = PositionButton("bAddPosition", "Add", "Add where the XY stage and the focus stand now");
    bGotoPosition = PositionButton("bGotoPosition", "Go To", "Move the XY stage and the focus to the chosen position");
    bRemovePosition = PositionButton("bRemovePosition", "Remove", "Remove the chosen position from the list");
    edTileRows = TileEdit("edTileRows", "%.0f", "", 1, 100, 1);
    edTileColumns = TileEdit("edTileColumns", "%.0f", "", 1, 100, 1);
    edTileOverlap = TileEdit("edTileOverlap", "%.0f", "%", 0, 90, 10);
    edTileOverlap->setToolTip("How much neighbouring tiles overlap, in % of the scan area");
    grid->addWidget(lbPositions, 0, 0, 1, 3);
    grid->addWidget(bAddPosition, 1, 0);
    grid->addWidget(bGotoPosition, 1, 1);
    grid->addWidget(bRemovePosition, 1, 2);
    grid->addWidget(new QLabel("Tiles (rows, columns, overlap)"), 2, 0, 1, 3);
    grid->addWidget(edTileRows, 3, 0);
    grid->addWidget(edTileColumns, 3, 1);
    grid->addWidget(edTileOverlap, 3, 2);
    connect(bAddPosition, &QPushButton::clicked, this, &TPositionsPanel::bAddPositionClick);
    connect(bGotoPosition, &QPushButton::clicked, this, &TPositionsPanel::bGotoPositionClick);
    connect(bRemovePosition, &QPushButton::clicked, this, &TPositionsPanel::bRemovePositionClick);
    // There is nothing to select yet; this call also disables Go To and Remove for the empty list.
    ShowList(-1);
}

void TPositionsPanel::bAddPositionClick()
{
    const XYStageDrive* stage = session_.XYStage();
    double x = 0, y = 0;
    // The null check comes first, as the other two calls need a stage. A place read while the
    // stage is moving would soon be out of date.
    if (stage == nullptr || stage->Busy() || !stage->Position(x, y))
        return Tell("No position was added: the XY stage has not said where it stands.");
    PlanStagePosition position;
    position.Name = NextPositionName(positions_);
    position.X = x;
    position.Y = y;
    // Z stays unset when the focus position is not known; Go To then moves the stage alone.
    if (session_.Focus().PositionKnown()) position.Z = session_.Focus().Position();
    positions_.push_back(position);
    // Must be cleared, or Places would go on returning the old text and the new position would not
    // reach the settings.
    unreadPositions_.clear();
    ShowList(static_cast<int>(positions_.size()) - 1);
}

void TPositionsPanel::bGotoPositionClick()
{
    const int row = lbPositions->currentRow();
    // currentRow is -1 when nothing is chosen.
    if (row < 0 || row >= static_cast<int>(positions_.size())) return Tell("Choose a position in the list first.");
    const PlanStagePosition& position = positions_[row];
    // The focus is checked first: a place is gone to whole or not at all.
    if (position.Z) {
        // The first refusal found is the one told: whatever bars moving the focus by hand comes
        // before a target outside the travel that the settings in force allow.
        const std::string refusal = !session_.HandFocusRefusal().empty()
                                        ? session_.HandFocusRefusal()
                                        : FocusTargetRefusal(FocusTravelOf(settings_(), session_.Focus()), *position.Z);
        if (!refusal.empty()) return Tell(refusal);
    }
    // A place without both X and Y leaves the stage where it is. When the stage does not take the
    // move, the focus must stay put too, so the handler ends here.
    if (position.X && position.Y && !xyStage_.MoveStageTo(*position.X, *position.Y)) return;
    BoardFault refused;
    if (position.Z && !session_.Focus().TryMoveTo(*position.Z, refused))
        Tell("The focus was not moved" + (refused.Present() ? ": " + refused.Describe() : std::string(".")));
}

void TPositionsPanel::bRemovePositionClick()
{
    const int row = lbPositions->currentRow();
    if (row < 0 || row >= static_cast<int>(positions_.size())) return;
    positions_.erase(positions_.begin() + row);
    unreadPositions_.clear();
    // Selects the position that moved up into the gap, or else the new last one: of three
    // positions, removing row 1 selects row 1, and removing row 2 also selects row 1. Removing the
    // only one gives -1, which selects none.
    ShowList(std::min(row, static_cast<int>(positions_.size()) - 1));
}

ExperimentPlaces TPositionsPanel::Places() const
{
    ExperimentPlaces places;
    // The unread text comes first, since positions_ is empty beside it and writing that out would
    // lose the list the settings had.
    places.PositionsJson = unreadPositions_.empty() ? StagePositionsJson(positions_) : unreadPositions_;
    places.TileRows = static_cast<int>(edTileRows->GetValue());
    places.TileColumns = static_cast<int>(edTileColumns->GetValue());
    places.TileOverlapPercent = edTileOverlap->GetValue();
    return places;
}

void TPositionsPanel::ShowPlaces(const ExperimentPlaces& places)
{
    std::string error;
    std::vector<PlanStagePosition> positions;
    unreadPositions_.clear();
    // Parsed into a local list, so a failed read cannot leave half a list in positions_.
    if (ReadStagePositionsJson(places.PositionsJson, positions, error)) {
        positions_ = std::move(positions);
    } else {
        positions_.clear();
        unreadPositions_ = places.PositionsJson;
        statusLine_("The settings' list of positions could not be read (" + error +
                    "); it is kept as it is until a position is added or removed.");
    }
    edTileRows->SetValue(static_cast<float>(places.TileRows));
    edTileColumns->SetValue(static_cast<float>(places.TileColumns));
    edTileOverlap->SetValue(static_cast<float>(places.TileOverlapPercent));
    ShowList(positions_.empty() ? -1 : 0);
}

// Clearing the box drops its selection, so the caller says which row to choose afterwards; -1
// chooses none.
void TPositionsPanel::ShowList(int selected)
{
    lbPositions->clear();
    for (const PlanStagePosition& position : positions_)
        lbPositions->addItem(QString::fromStdString(PositionLine(position)));
    if (selected >= 0) lbPositions->setCurrentRow(selected);
    bGotoPosition->setEnabled(!positions_.empty());
    bRemovePosition->setEnabled(!positions_.empty());
}

// Returns nothing, so that a handler can tell its reason and leave in one statement.
void TPositionsPanel::Tell(const std::string& line)
{
    statusLine_(line);
    prompts_.ShowMessage(QString::fromStdString(line));
}
