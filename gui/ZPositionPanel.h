// The Z position group of the main window: where the focus is, and "Go To",
// which moves it to the typed position within the focus travel, unless a
// stack or an XZ image under way steps it itself.
#pragma once

#include <QGroupBox>
#include <functional>
#include <string>

#include "core/ScanSettings.h"

class QLabel;
class QPushButton;
class ScanSession;
class TValidatedEdit;
class TZStage;
class UserPrompts;

class TZPositionPanel : public QGroupBox {
    Q_OBJECT
public:
    // `settings` gives the settings in force (their focus travel bounds a
    // move); `statusLine` adds a line to the window's status box.
    TZPositionPanel(ScanSession& session, TZStage& stage, UserPrompts& prompts, std::function<ScanSettings()> settings,
                    std::function<void(const std::string&)> statusLine, QWidget* parent = nullptr);

    void bGotoZPositionClick();
    // The readout shows where the focus is (a piezo: where it was sent).
    void ShowZPosition();
    // The Go To field shows a target the focus was sent to (where a scan left
    // it), or where the focus is when it did not get there.
    void ShowFocusTarget(double microns);
    void ShowWhereTheFocusIs();

    QLabel* edZTop = nullptr;
    TValidatedEdit* edGotoZPosition = nullptr;
    QPushButton* bGotoZPosition = nullptr;

private:
    ScanSession& session_;
    TZStage& stage_;
    UserPrompts& prompts_;
    std::function<ScanSettings()> settings_;
    std::function<void(const std::string&)> statusLine_;
};
