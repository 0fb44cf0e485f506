/*
 * Handles the main window's life cycle: construction builds the status box and an idle timer, the
 * first show sets up the board and puts its outputs at 0 V, and closing stops the timer before the
 * board is released. The shown_ and closed_ flags make the show and close work run once.
 */
#include "app/MainUnit.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "daq/LabIOUnit.h"

TMainFrm* MainFrm = nullptr;

TMainFrm::TMainFrm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("MainFrm");
    FormCreate();
}

TMainFrm::~TMainFrm() = default;

void TMainFrm::FormCreate()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    meStatus = new QPlainTextEdit(central);
    meStatus->setObjectName("meStatus");
    meStatus->setReadOnly(true);
    layout->addWidget(meStatus);
    setCentralWidget(central);
    Timer = new QTimer(this);
    Timer->setObjectName("Timer");
    // Sets the tick to 100 ms but does not start the timer.
    Timer->setInterval(100);
}

void TMainFrm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Qt sends a show event each time the window reappears, and the board must not be set up again
    // then.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TMainFrm::FormShow()
{
    setWindowTitle(QStringLiteral("Kestrava V1.5.9 ") + QStringLiteral("(64 bit)") + QStringLiteral(" 27/05/16"));
    DeviceNum = 1;
    LabIO->SetNIDAQAPI(1);
    ListDevicesInStatus();
    LabIO->ADCInputMode = 1;
    ADCMaxValue = LabIO->ADCMaxValue[DeviceNum];
    DACMaxValue = LabIO->DACMaxValue[DeviceNum];
    const float zeroVolts[2] = {0.0f, 0.0f};
    LabIO->WriteDACs(DeviceNum, zeroVolts, 2);
}

void TMainFrm::ListDevicesInStatus()
{
    meStatus->clear();
    // Boards are numbered from 1, matching DeviceNum.
    for (int i = 1; i <= LabIO->NumDevices; ++i) {
        meStatus->appendPlainText(QString::fromStdString(LabIO->DeviceName[i] + ": " + LabIO->DeviceBoardName[i]));
    }
}

void TMainFrm::closeEvent(QCloseEvent* event)
{
    FormClose();
    QMainWindow::closeEvent(event);
}

void TMainFrm::FormClose()
{
    if (closed_) return;
    closed_ = true;
    // The timer stops before anything it reads is released.
    Timer->stop();
    LabIO->Close();
}
