// What the user must see about a scan's end and a save: a line in the status
// box, kept in the status line until the next scan starts, and in the log.
#include <QPlainTextEdit>
#include <QStatusBar>
#include <algorithm>

#include "core/ScanEndText.h"
#include "gui/MainUnit.h"

void TMainFrm::TellUntilNextScan(const QString& line)
{
    meStatus->appendPlainText(line);
    statusBar()->showMessage(line); // no time-out: the next scan clears it
    WriteToLog(line);
}

void TMainFrm::ReportScanEnd(const ScanOutcome& outcome)
{
    TellUntilNextScan(
        QString::fromStdString(ScanEndLine(outcome, TraitsOf(session_.Mode()), session_.NumSections(), remoteScan_)));
}

void TMainFrm::ReportSaved(const std::vector<std::string>& files)
{
    QString line = QString::fromStdString(SavedFilesLine(files));
    // A save while a scan runs takes the sections stored so far, not the one
    // under way nor those to come.
    if (session_.Active()) {
        const bool sections = TraitsOf(session_.Mode()).SectionPerFrame;
        line += sections ? QStringLiteral(". The files hold the %1 of %2 sections stored so far; the scan goes on")
                               .arg(NumZSectionsAvailable)
                               .arg(std::max(session_.NumSections(), 1))
                         : QStringLiteral(". The files hold the last image stored; the scan goes on");
    }
    TellUntilNextScan(line);
}
