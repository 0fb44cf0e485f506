// The XY stage group of the main window: where the stage stands (X and Y)
// and "Go To", which sends it to the typed position unless a scan runs (the
// specimen would move under it) or the stage refuses (not enabled, outside
// its travel), said with the reason.
#pragma once

#include <QGroupBox>
#include <functional>
#include <string>

class QLabel;
class QPushButton;
class ScanSession;
class TValidatedEdit;
class UserPrompts;

class TXYStagePanel : public QGroupBox {
    Q_OBJECT
public:
    TXYStagePanel(ScanSession& session, UserPrompts& prompts, std::function<void(const std::string&)> statusLine,
                  QWidget* parent = nullptr);

    void bGotoXYPositionClick();
    // Sends the stage to (x, y); false, told with the reason, when it does not go.
    bool MoveStageTo(double x, double y);
    // The readout shows where the stage stands ("moving" while it goes).
    void ShowXYPosition();

    QLabel* lbXYPosition = nullptr;
    TValidatedEdit* edGotoXPosition = nullptr;
    TValidatedEdit* edGotoYPosition = nullptr;
    QPushButton* bGotoXYPosition = nullptr;

private:
    ScanSession& session_;
    UserPrompts& prompts_;
    std::function<void(const std::string&)> statusLine_;
};
