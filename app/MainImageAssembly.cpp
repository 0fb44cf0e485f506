// Image assembly at every timer tick: takes in the new PMT samples, places
// them, builds the XZ image line group by line group, reports progress and
// ends the frame.
#include <QPlainTextEdit>

#include "app/MainUnit.h"
#include "core/SamplePlacement.h"
#include "daq/LabIOUnit.h"
#include "devices/ZStageUnit.h"

namespace {
// A channel without a buffer gets a null pointer. The pointers hold only until a vector is resized
// or replaced, so they are fetched anew for each use.
std::array<std::int16_t*, 4> ImagePointers(std::array<std::vector<std::int16_t>, 4>& images)
{
    std::array<std::int16_t*, 4> pointers{};
    for (int ch = 0; ch < 4; ++ch) pointers[ch] = images[ch].empty() ? nullptr : images[ch].data();
    return pointers;
}
} // namespace

void TMainFrm::GetImageFromPMT()
{
    if (!ScanningInProgress) return;
    // Starts as an empty range: with last below first there are no new samples to place, yet
    // progress and the end of the frame are still checked.
    std::int64_t first = 0, last = -1;
    if (!ReceiveSamples(first, last)) return;
    const int channels = std::max(NumPMTChannels, 1);
    if (last >= first) {
        SamplePlacement placement;
        placement.numChannels = channels;
        placement.numAverages = NumAverages;
        placement.sign = InvertPMTSignal ? -1 : 1;
        placement.blackLevel = BlackLevel;
        placement.maxValue = ADCMaxValue;
        // Size of the raw image with all the lines of each Z step: 512 x 50 x 10 gives 256000.
        placement.outsideImage = FrameWidth * FrameHeight * NumLinesPerZStep;
        placement.numWaveformSamples = NumPixels;
        PlaceSamples(ADCBuf.data(), AvgBuf.data(), ADCMap.data(), ImagePointers(pImageBuf), first, last, placement);
        ADCPointer = last;
    }
    int lineCounter = static_cast<int>(ADCPointer / (std::int64_t{NumXPixels} * channels));
    if (!BidirectionalScan) lineCounter /= 2;
    int section = 0;
    if (ImageMode() == imXZ) {
        ProcessXZRows(lineCounter);
        section = lineCounter / std::max(NumLinesPerZStep, 1);
        if (section != ZSection) {
            ZSection = section;
            ZStage->MoveTo(ZStage->ZPosition + ZStep);
        }
    } else {
        LinesAvailableForDisplay = FrameHeight;
    }
    ShowScanProgress(lineCounter, section);
    // Counting samples from 0, the frame ends even if its last three are still to come.
    if (ADCPointer >= std::int64_t{NumPixels} * NumPMTChannels - 4) EndOfFrame();
    UpdateDisplay = true;
}

// XZLine and the averaging window keep their values between calls, so each tick goes on from the
// row where the one before stopped.
void TMainFrm::ProcessXZRows(int lineCounter)
{
    LinesAvailableForDisplay = 0;
    const XZRowAverager averager{FrameWidth, std::max(NumPMTChannels, 1)};
    const auto images = ImagePointers(pImageBuf);
    const int rowsInImage = FrameHeight * NumLinesPerZStep;
    // Raw row r holds waveform line r + 1: it is complete only once a later
    // line has begun, so a row still receiving samples is never averaged.
    while (XZLine + 1 < lineCounter) {
        const int r = XZLine;
        // Rows past the buffer are not touched, but XZLine still counts them so that the loop
        // ends.
        if (r < rowsInImage) {
            if (r >= XZLineAverageStart) averager.AddRow(images, r, XZLineAverage.data());
            // With 10 lines per step and a window of 2 to 9, rows 2 to 9 are summed, row 9 writes
            // the average of 8 rows to output row 0, and the window moves to 12 to 19.
            if (r >= XZLineAverageEnd) {
                const int count = XZLineAverageEnd - XZLineAverageStart + 1;
                // Averages go into the same buffer as the raw rows. This index is never above r,
                // so no row still to be read is overwritten.
                const int outputRow = r / NumLinesPerZStep;
                LinesAvailableForDisplay = outputRow + 1;
                averager.WriteAverage(images, outputRow, count, XZLineAverage.data());
                XZLineAverageStart += NumLinesPerZStep;
                XZLineAverageEnd += NumLinesPerZStep;
            }
            averager.ClearRow(images, r);
        }
        ++XZLine;
    }
}

void TMainFrm::ShowScanProgress(int lineCounter, int section)
{
    // The text is rebuilt at each call, so messages appended elsewhere last only until the next
    // one.
    meStatus->clear();
    const double megabytes = ADCPointer / 1048576.0;
    switch (ImageMode()) {
    case imXY:
    case imXTLineScan:
        meStatus->appendPlainText(QString::asprintf("Line %5d/%d (%.3f MB)", lineCounter, FrameHeight, megabytes));
        meStatus->appendPlainText(QString::asprintf("Average %d/%d", NumAverages, RoundedAverages()));
        break;
    case imXYZStack:
        meStatus->appendPlainText(QString::asprintf("Line %5d/%d (%.2f MB)", lineCounter, FrameHeight, megabytes));
        meStatus->appendPlainText(QString::asprintf("Average %d/%d", NumAverages, RoundedAverages()));
        meStatus->appendPlainText(QString::asprintf("Section %d/%d", ZSection + 1, NumZSections));
        break;
    case imXZ:
        // In XZ mode each section yields one image row, so the section number is shown as the
        // line.
        meStatus->appendPlainText(QString::asprintf("Line %5d/%d (%.2f MB)", section, NumZSections,
                                                    megabytes / std::max(NumLinesPerZStep, 1)));
        break;
    }
    meStatus->appendPlainText(QString::fromStdString(ScanInfo));
}
