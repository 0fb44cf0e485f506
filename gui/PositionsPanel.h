// The positions group of the main window: a list of places (the XY stage's
// position and the focus when added), each of which can be gone to or
// removed, and "Tiles" (rows, columns and overlap) taken at each place. The
// list and the tiles are kept with the settings (ExperimentPlaces).
#pragma once

#include <QGroupBox>
#include <functional>
#include <string>
#include <vector>

#include "core/PlanPositions.h"
#include "core/ScanSettings.h"

class QLabel;
class QListWidget;
class QPushButton;
class ScanSession;
class TValidatedEdit;
class TXYStagePanel;
class UserPrompts;

class TPositionsPanel : public QGroupBox {
    Q_OBJECT
public:
    // `xyStage` moves the stage (and says why it does not); `settings` gives
    // the settings in force (their focus travel bounds a move of the focus).
    TPositionsPanel(ScanSession& session, TXYStagePanel& xyStage, UserPrompts& prompts,
                    std::function<ScanSettings()> settings, std::function<void(const std::string&)> statusLine,
                    QWidget* parent = nullptr);

    void bAddPositionClick();
    void bGotoPositionClick();
    void bRemovePositionClick();

    // What the settings keep, and shown again from them.
    ExperimentPlaces Places() const;
    void ShowPlaces(const ExperimentPlaces& places);
    const std::vector<PlanStagePosition>& Positions() const { return positions_; }

    QListWidget* lbPositions = nullptr;
    QPushButton* bAddPosition = nullptr;
    QPushButton* bGotoPosition = nullptr;
    QPushButton* bRemovePosition = nullptr;
    TValidatedEdit* edTileRows = nullptr;
    TValidatedEdit* edTileColumns = nullptr;
    TValidatedEdit* edTileOverlap = nullptr;

private:
    void ShowList(int selected);
    void Tell(const std::string& line);

    ScanSession& session_;
    TXYStagePanel& xyStage_;
    UserPrompts& prompts_;
    std::function<ScanSettings()> settings_;
    std::function<void(const std::string&)> statusLine_;
    std::vector<PlanStagePosition> positions_;
    // A list from the settings that could not be read, kept as it was until the list is changed.
    std::string unreadPositions_;
};
