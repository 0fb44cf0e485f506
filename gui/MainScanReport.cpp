// What the user must see about a scan's end and a save: a line in the status
// box, kept in the status line until the next scan starts, and in the log.
#include <QPlainTextEdit>
#include <QStatusBar>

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
    // A save while a scan runs takes the sections stored so far.
    if (session_.Active())
        line += QStringLiteral(" (the %1 section(s) stored so far; the scan goes on)").arg(NumZSectionsAvailable);
    TellUntilNextScan(line);
}
