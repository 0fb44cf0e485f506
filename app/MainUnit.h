// The main window: owns the scan state, the buffers, the display and the
// 100 ms timer that drives acquisition.
#pragma once

#include <QMainWindow>

class QPlainTextEdit;
class QTimer;

class TMainFrm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainFrm(QWidget* parent = nullptr);
    ~TMainFrm() override;

    // Start-up work that needs every module to exist; runs at the first show.
    void FormShow();

    int DeviceNum = 1;
    int ADCMaxValue = 0;
    int DACMaxValue = 0;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    void ListDevicesInStatus();

    QPlainTextEdit* meStatus = nullptr;
    QTimer* Timer = nullptr;
    bool shown_ = false;
    bool closed_ = false;
};

extern TMainFrm* MainFrm;
