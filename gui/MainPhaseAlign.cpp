// "Align": the phase delay measured from the last frame of the channel on show
// becomes the one the engine uses (kept for the scan's line rate); a frame
// that cannot be measured changes nothing, and the status box says why.
// "Auto align" lets a repeated scan follow the delay as it drifts.
#include "gui/MainUnit.h"

#include <QPlainTextEdit>

#include "core/PhaseAlignment.h"

void TMainFrm::bAlignClick()
{
    const double before = Settings.PhaseShift;
    const PhaseEstimate estimate = session_.Align(ActiveChannel());
    const QString text =
        estimate.Measured
            ? QString::asprintf("Align: phase delay %.2f us (changed by %+.2f us, match %.3f)",
                                Settings.PhaseShift * 1e6, (Settings.PhaseShift - before) * 1e6, estimate.Quality)
            : "Align: phase delay unchanged, " + QString::fromStdString(estimate.Refusal);
    meStatus->appendPlainText(text);
    WriteToLog(text);
}

void TMainFrm::PhaseDelayChanged(double delaySeconds, const std::string& byLineTime)
{
    Settings.PhaseShift = delaySeconds;
    Settings.PhaseShiftsByLineTime = byLineTime;
}
