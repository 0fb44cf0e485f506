// The scan's progress bar: how far the lines, averages and sections of the
// scan under way are, and the time they take yet at the line rate.
#include <QProgressBar>

#include <cmath>

#include "gui/MainUnit.h"

namespace {

// Finer than the whole percent that %p prints: a share of 0.25 sets the bar to 250 of 1000 and
// reads 25%.
constexpr int ProgressSteps = 1000;

QString TimeLeftText(double seconds)
{
    // Rounding comes before the split into minutes, so 59.6 s reads "1:00 left" and not "60 s
    // left"; a negative estimate counts as zero.
    const long long whole = std::llround(std::max(seconds, 0.0));
    if (whole < 60) return QStringLiteral("%1 s left").arg(whole);
    // Minutes run on past an hour: 3725 s reads "62:05 left".
    return QStringLiteral("%1:%2 left").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

void TMainFrm::Progress(const ScanProgress& progress)
{
    const ScanProgressShare share = ProgressShare(progress);
    pbScanProgress->setRange(0, ProgressSteps);
    pbScanProgress->setValue(static_cast<int>(std::lround(share.Done * ProgressSteps)));
    // QProgressBar itself replaces %p with the percentage, from the value set above.
    QString text = QStringLiteral("%p% - ") + TimeLeftText(share.SecondsLeft);
    if (progress.Frame > 0) text = QStringLiteral("Frame %1: ").arg(progress.Frame) + text;
    pbScanProgress->setFormat(text);
}

void TMainFrm::ShowProgressIdle()
{
    pbScanProgress->setRange(0, ProgressSteps);
    pbScanProgress->setValue(0);
    pbScanProgress->setFormat(QStringLiteral("No scan"));
}

void TMainFrm::ShowProgressEnded(const ScanOutcome& outcome)
{
    switch (outcome.End) {
    case ScanEnd::Completed:
        pbScanProgress->setValue(pbScanProgress->maximum());
        pbScanProgress->setFormat(QStringLiteral("Done"));
        break;
    // The value stays where the last progress report put it, so %p tells how far the scan got.
    case ScanEnd::StoppedByUser: pbScanProgress->setFormat(QStringLiteral("%p% - stopped")); break;
    case ScanEnd::Fault: pbScanProgress->setFormat(QStringLiteral("%p% - ended by a fault")); break;
    case ScanEnd::None: ShowProgressIdle(); break;
    }
}
