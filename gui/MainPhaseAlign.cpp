// "Align": the phase delay measured from the last frame of the channel on show
// becomes the setting the next scan uses; a frame that cannot be measured
// changes nothing, and the status box says why.
#include "gui/MainUnit.h"

#include <QPlainTextEdit>

#include "core/PhaseAlignment.h"

void TMainFrm::bAlignClick()
{
    const PhaseEstimate estimate = session_.MeasurePhase(ActiveChannel());
    QString text;
    if (!estimate.Measured) {
        text = "Align: phase delay unchanged, " + QString::fromStdString(estimate.Refusal);
    } else {
        Settings.PhaseShift -= estimate.Correction;
        text = QString::asprintf("Align: phase delay %.2f us (changed by %+.2f us, match %.3f)",
                                 Settings.PhaseShift * 1e6, -estimate.Correction * 1e6, estimate.Quality);
    }
    meStatus->appendPlainText(text);
    WriteToLog(text);
}
