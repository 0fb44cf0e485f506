/*
 * Shows a scan's progress as a bar with text in it: the share done and the time left while it
 * runs, and how it ended afterwards.
 */
#include "gui/ScanProgressBar.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int ProgressSteps = 1000;

// Rounds first and then picks the form, so 59.6 s reads "1:00 left" and not "60 s left". Hours
// stay in minutes: 3700 s is "61:40 left".
QString TimeLeftText(double seconds)
{
    const long long whole = std::llround(std::max(seconds, 0.0));
    if (whole < 60) return QStringLiteral("%1 s left").arg(whole);
    return QStringLiteral("%1:%2 left").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

TScanProgressBar::TScanProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setObjectName("pbScanProgress");
    setToolTip("Lines, averages and sections of the scan under way, and the time they take yet");
}

void TScanProgressBar::ShowProgress(const ScanProgress& progress)
{
    const ScanProgressShare share = ProgressShare(progress);
    setRange(0, ProgressSteps);
    // A share of 0.256 becomes step 256 of 1000; Qt itself puts the percentage in for %p.
    setValue(static_cast<int>(std::lround(share.Done * ProgressSteps)));
    QString text = QStringLiteral("%p% - ") + TimeLeftText(share.SecondsLeft);
    if (progress.Frame > 0) text = QStringLiteral("Frame %1: ").arg(progress.Frame) + text;
    setFormat(text);
}

void TScanProgressBar::ShowIdle()
{
    setRange(0, ProgressSteps);
    setValue(0);
    setFormat(QStringLiteral("No scan"));
}

// A stopped or faulted scan keeps the value it had, so %p still tells how far it got.
void TScanProgressBar::ShowEnded(const ScanOutcome& outcome)
{
    switch (outcome.End) {
    case ScanEnd::Completed:
        setValue(maximum());
        setFormat(QStringLiteral("Done"));
        break;
    case ScanEnd::StoppedByUser: setFormat(QStringLiteral("%p% - stopped")); break;
    case ScanEnd::Fault: setFormat(QStringLiteral("%p% - ended by a fault")); break;
    case ScanEnd::None: ShowIdle(); break;
    }
}
