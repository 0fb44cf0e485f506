// Scan run control: the timer tick, the start of a frame, the decision at the
// end of a frame and the stop command.
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "app/MainUnit.h"
#include "core/ScanWaveform.h"
#include "daq/LabIOUnit.h"
#include "devices/LaserUnit.h"
#include "devices/ZStageUnit.h"
#include "ui/UserPrompts.h"
#include "ui/ValidatedEdit.h"
#include <QComboBox>
#include <QPlainTextEdit>

// Runs a scan from waveform to stop, driven by the timer. CreateScanWaveform fills the buffers,
// TimerTimer counts ScanRequested down and calls StartScan, and EndOfFrame either sets
// ScanRequested again for another average, repeat or section, or ends through bStopScanClick.
// Board faults end through that same stop, so buffers, voltages and buttons are reset in one
// place. An empty DACBuf marks a released waveform, and ClearAverage tells StartScan whether the
// sums of earlier frames are dropped.
bool TMainFrm::CreateScanWaveform()
{
    ScanWaveformParams params;
    params.Area = ScanArea[iScanZoom];
    params.FullFieldWidthMicrons = FullFieldWidthMicrons;
    params.FrameWidth = FrameWidth;
    params.FrameHeight = FrameHeight;
    params.ImageMode = ImageMode();
    params.FieldEdge = FieldEdge;
    params.BidirectionalScan = BidirectionalScan;
    params.MaxScanRate = MaxScanRate;
    params.MinPixelDwellTime = MinPixelDwellTime;
    params.CorrectSineWaveDistortion = CorrectSineWaveDistortion;
    params.XVoltsPerMicron = XVoltsPerMicron;
    params.YVoltsPerMicron = YVoltsPerMicron;
    params.PhaseShift = PhaseShift;
    params.NumPMTChannels = NumPMTChannels;
    params.DACMaxValue = DACMaxValue;
    params.NumAverages = edNumAverages->GetValue();
    params.ZStepTime = ZStage->ZStepTime;

    ScanWaveformCallbacks callbacks;
    callbacks.CheckSamplingInterval = [this](double interval) {
        LabIO->CheckSamplingInterval(DeviceNum, interval, 1);
        return interval;
    };
    callbacks.Progress = [this](double percent) {
        meStatus->setPlainText(QString::fromStdString(ScanWaveformProgressText(percent)));
        // Lets the progress text repaint during a long build, while clicks and keys wait, so no
        // second command can start inside this one. Timer events still run here.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    ScanWaveform waveform;
    std::string error;
    // The leading :: selects the free function, which the member of the same name would otherwise
    // hide. Results go to a local waveform, so a failure leaves the members as they were.
    if (!::CreateScanWaveform(params, callbacks, waveform, error)) {
        Prompts().ShowMessage(QString::fromStdString(error));
        return false;
    }
    NumLinesPerZStep = waveform.NumLinesPerZStep;
    NumXPixels = waveform.NumXPixels;
    NumYPixels = waveform.NumYPixels;
    NumPixels = waveform.NumPixels;
    NumPixelsInDACBuf = waveform.NumPixelsInDACBuf;
    PixelDwellTime = waveform.PixelDwellTime;
    LineScanTime = waveform.LineScanTime;
    ScanInfo = waveform.ScanInfo;
    XScale = waveform.XScale;
    YScale = waveform.YScale;
    YStartMicrons = waveform.YStartMicrons;
    YLineSpacingMicrons = waveform.YLineSpacingMicrons;
    DACBuf = std::move(waveform.DACBuf);
    ADCMap = std::move(waveform.ADCMap);
    // Sized here for the new waveform and zeroed; the averaging buffer is freed by a stop and so
    // has to be made anew for each scan command.
    ADCBuf.assign(static_cast<std::size_t>(waveform.ADCSamples), 0);
    AvgBuf.assign(static_cast<std::size_t>(waveform.ADCSamples), 0);
    AllocateChannelImages();
    return true;
}

void TMainFrm::TimerTimer()
{
    if (UpdateDisplay) {
        UpdateImage();
        UpdateDisplay = false;
    }
    if (ScanRequested > 0) {
        // A request of 3 passes two ticks and starts the scan on the third, which is how
        // EndOfFrame gives the Z stage time to settle.
        ScanRequested = std::max(ScanRequested - 1, 0);
        if (ScanRequested == 0) {
            StartScan();
            UpdateImage();
        }
    }
    GetImageFromPMT();
    if (ZStage->Enabled()) {
        ZStage->UpdateZPosition();
        edZTop->setText(QString::asprintf("%.2f um", ZStage->ZPosition));
    }
    StopStackWhenZStageLost();
}

void TMainFrm::StopInputAndOutput()
{
    const auto device = static_cast<std::int16_t>(DeviceNum);
    if (LabIO->ADCActive[DeviceNum]) LabIO->StopADC(device);
    if (LabIO->DACActive[DeviceNum]) LabIO->StopDAC(device);
    // Laser outputs that waited for the mirror stream to stop go out now.
    Laser->WritePendingUpdate();
}

void TMainFrm::StartScan()
{
    // A stop releases the waveform; only a fresh scan command makes a new one.
    if (DACBuf.empty()) return;
    ADCPointer = 0;
    XZLine = 0;
    StopInputAndOutput();
    // While frames are being averaged the flag stays false and the sums carry over from one frame
    // to the next; a new section, repeat or command sets it.
    if (ClearAverage) {
        AvgBuf.assign(static_cast<std::size_t>(NumPixels) * NumPMTChannels, 0);
        ClearAverage = false;
        NumAverages = 1;
    }
    XZLineAverageStart = NumLinesPerZStep - RoundedAverages();
    XZLineAverageEnd = NumLinesPerZStep - 1;
    XZLineAverage.assign(static_cast<std::size_t>(NumXPixels) * NumPMTChannels, 0);
    LinesAvailableForDisplay = 0;

    bool inUse[MaxChannels];
    std::int32_t gain[MaxChannels];
    for (int k = 0; k < MaxChannels; ++k) {
        inUse[k] = PMTInUse(k);
        gain[k] = std::max(cbPMTGain[k]->currentIndex(), 0);
    }
    for (int k = 0; k < MaxChannels; ++k) SetPMTVoltage(k, edPMTVolts[k]->GetValue());
    const auto device = static_cast<std::int16_t>(DeviceNum);
    std::int32_t channels = NumPMTChannels;
    const bool inputRuns =
        LabIO->ADCToMemoryExtScan(device, inUse, gain, PMTList.data(), channels, NumPixels, false, device);
    NumPMTChannels = channels;
    // When the inputs were refused, && skips the output, so the mirrors are not set moving without
    // a reader.
    const bool outputRuns = inputRuns && LabIO->MemoryToDAC(device, DACBuf.data(), 2,
                                                            static_cast<std::uint32_t>(NumPixels), NumPixelsInDACBuf,
                                                            PixelDwellTime, false, false, device);
    if (!outputRuns) {
        // The board has said why where it could; without both streams no sample
        // would ever come, so the scan ends here instead of waiting.
        const bool noBoard = DeviceNum > LabIO->NumDevices;
        EndScanOnBoardFault(noBoard      ? QStringLiteral("The scan did not start: no acquisition board is open.")
                            : !inputRuns ? QStringLiteral("The scan did not start: the board refused the PMT inputs.")
                                         : QStringLiteral("The scan did not start: the board refused the mirror output."));
        if (noBoard) Prompts().ShowMessage(meStatus->toPlainText());
        return;
    }
    // Started only once both streams run, with a limit that depends on the line time, so slow line
    // scans are allowed a longer silence.
    NoSampleWatchdog.Start(NoSampleTickLimit(LineScanTime, TimerIntervalMs));
    bStopScan->setEnabled(true);
    // EndOfFrame reads this disabled state as the sign that no stop has re-enabled the buttons.
    bScanImage->setEnabled(false);
    ScanningInProgress = true;
}

bool TMainFrm::ReceiveSamples(std::int64_t& first, std::int64_t& last)
{
    // True is returned only for samples that came without a stream error; the error test follows
    // the read, so a block that arrives together with an error is dropped. An inactive output
    // counts as a tick without samples.
    const bool arrived = LabIO->DACActive[DeviceNum] && LabIO->GetADCSamples(DeviceNum, ADCBuf.data(), first, last);
    if (const std::int32_t status = LabIO->StreamError[DeviceNum]; status != 0) {
        // Stopped before the box opens: ticks that run under it find no scan.
        EndScanOnBoardFault(QStringLiteral("Scan stopped: the board reported an error while scanning. "
                                           "The unfinished frame was not kept."));
        LabIO->CheckError(status);
        return false;
    }
    if (arrived) {
        NoSampleWatchdog.SamplesArrived();
        return true;
    }
    if (NoSampleWatchdog.QuietTick()) {
        EndScanOnBoardFault(QString::asprintf("No samples from the board for %.1f s: the scan was stopped, the mirrors "
                                              "parked and the PMT voltages set to 0. The unfinished frame was not kept.",
                                              NoSampleWatchdog.QuietSeconds(TimerIntervalMs)));
        Prompts().ShowMessage(meStatus->toPlainText());
    }
    return false;
}

void TMainFrm::EndScanOnBoardFault(const QString& reason)
{
    // The normal stop: streams ended, mirrors parked, PMT voltages 0, buttons back.
    bStopScanClick();
    // Written after the stop, so the reason is the last text left in the status box. StartNewScan
    // clears both copies.
    meStatus->setPlainText(reason);
    ScanFault = reason;
}

void TMainFrm::EndOfFrame()
{
    const TImageMode mode = ImageMode();
    if (mode == imXZ) {
        // An XZ frame averages lines within the frame itself, so the counter is put past the limit
        // and no further frame is requested for averaging.
        NumAverages = RoundedAverages() + 1;
        SaveRawImage(RawImagesFileName, 0);
    } else {
        // The counter starts at 1: with 4 averages it reads 2, 3 and 4 after the first three
        // frames, each asking for another, and 5 after the fourth, which ends the averaging.
        ++NumAverages;
        SaveRawImage(RawImagesFileName, ZSection);
    }
    if (NumAverages <= RoundedAverages()) {
        ScanRequested = 1;
        return;
    }
    ScanningInProgress = false;
    // Repeat goes on only while the scan button is still disabled; a stop enables it and so breaks
    // the cycle.
    if (ckRepeat->isChecked() && !bScanImage->isEnabled()) {
        ScanRequested = 1;
        NumAverages = 1;
        ClearAverage = true;
        if (mode == imXZ) {
            ZStage->MoveTo(ZStartingPosition);
            ZSection = 0;
        }
    } else if (mode == imXYZStack) {
        ++ZSection;
        // The step is relative to the stage's current position, and the section number moves on
        // only after the finished section was saved under the old one.
        ZStage->MoveTo(ZStage->ZPosition + ZStep);
        if (ZSection < NumZSections) {
            // Converts the settling time to timer ticks: 0.5 s at 100 ms per tick gives 5. The
            // minimum of 1 matters because a request of 0 would never start the next section.
            const double ticks = std::nearbyint(ZStage->ZStepTime / (TimerIntervalMs / 1000.0));
            ScanRequested = std::max(static_cast<int>(ticks), 1);
            NumAverages = 1;
            ClearAverage = true;
        } else {
            bStopScanClick();
        }
    } else {
        bStopScanClick();
    }
}

void TMainFrm::bStopScanClick()
{
    // The streams end before the mirrors are parked, so the waveform is no longer driving the
    // outputs when the park position is set.
    StopInputAndOutput();
    ParkMirrors();
    for (int k = 0; k < MaxChannels; ++k) SetPMTVoltage(k, 0.0);
    // Swapping with an empty vector gives the memory back, which clear() would not. The empty
    // DACBuf also makes StartScan return at once until a new command builds a waveform.
    std::vector<std::int32_t>().swap(AvgBuf);
    std::vector<std::int16_t>().swap(DACBuf);
    bStopScan->setEnabled(false);
    SetScanButtonsIdle(true);
    // Cancels a start still counting down, such as the next section of a stack.
    ScanRequested = 0;
    ScanningInProgress = false;
    LinesAvailableForDisplay = 0;
    const TImageMode mode = ImageMode();
    if (mode == imXYZStack) scZSection->setValue(0);
    else if (mode == imXZ) ZStage->MoveTo(ZStartingPosition);
    // The next tick redraws the image.
    UpdateDisplay = true;
}
