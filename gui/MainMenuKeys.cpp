// The Scan and View menus: the scan's own actions with their keys shown
// beside them (F5 scans, Escape stops), and the log window on request.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "gui/LogUnit.h"
#include "gui/MainUnit.h"

void TMainFrm::CreateScanAndViewMenus()
{
    QMenu* scanMenu = menuBar()->addMenu("S&can");
    mnScanImage = scanMenu->addAction("Scan &Image");
    mnScanImage->setObjectName("mnScanImage");
    mnScanImage->setShortcut(QKeySequence(Qt::Key_F5));
    // Through the buttons: a key does what a click does, and nothing while the
    // button is disabled (a scan already running).
    connect(mnScanImage, &QAction::triggered, bScanImage, &QPushButton::click);
    mnStopScan = scanMenu->addAction("&Stop");
    mnStopScan->setObjectName("mnStopScan");
    mnStopScan->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(mnStopScan, &QAction::triggered, bStopScan, &QPushButton::click);

    QMenu* viewMenu = menuBar()->addMenu("&View");
    mnViewLog = viewMenu->addAction("&Log Window");
    mnViewLog->setObjectName("mnViewLog");
    mnViewLog->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(mnViewLog, &QAction::triggered, this, &TMainFrm::mnViewLogClick);
}

void TMainFrm::mnViewLogClick()
{
    if (LogFrm == nullptr) return;
    LogFrm->show();
    LogFrm->raise();
    LogFrm->activateWindow();
}
