// The engine's part of the acquisition record: what it knows of the section
// being acquired when the section is stored.
#include <QDateTime>

#include "core/ScanModes.h"
#include "core/ScanSession.h"

void ScanSession::MarkSectionStart()
{
    // A frame of a stream the edge started begins where its samples do; one
    // the program started later cannot be placed in board samples.
    sectionStartSample_ = triggeredStream_ ? std::int64_t{streamFrame_} * waveformSamples_ : -1;
    MarkAuxSectionStart();
    sectionStart_ = std::chrono::steady_clock::now();
    if (scanStart_ == std::chrono::steady_clock::time_point{}) scanStart_ = sectionStart_;
    sectionStartTime_ = QDateTime::currentDateTime()
                            .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                            .toString(Qt::ISODateWithMs)
                            .toStdString();
}

AcquisitionRecord ScanSession::SectionRecord() const
{
    AcquisitionRecord r;
    const TScanArea& area = scannedArea_;
    r.PixelSizeXMicrons = micronsPerPixelX_;
    r.PixelSizeYMicrons = micronsPerPixelY_;
    r.ZStepMicrons = zStep_;
    r.Mode = TraitsOf(request_.Mode).CommandName;
    // An XZ image's first row was taken where the focus started; where it is
    // when the image is stored depends on how far its return has come.
    r.ZPositionMicrons = TraitsOf(request_.Mode).RowsAreFocusSteps ? zStart_ : instrument_.Focus.Position();
    r.AreaLeft = area.Left;
    r.AreaTop = area.Top;
    r.AreaRight = area.Right;
    r.AreaBottom = area.Bottom;
    r.ZoomLevel = zoom_.Level();
    r.StartTime = sectionStartTime_;
    r.SecondsSinceStart = std::chrono::duration<double>(sectionStart_ - scanStart_).count();
    r.PixelDwellSeconds = pixelDwellTime_;
    r.LineSeconds = lineScanTime_;
    r.FrameSeconds = pixelDwellTime_ * waveformSamples_;
    r.Bidirectional = settings_.BidirectionalScan;
    r.BoardSamplesPerFrame = waveformSamples_;
    r.BoardSamplesPerLine = samplesPerLine_;
    r.RowLineStep = TraitsOf(request_.Mode).RowsAreFocusSteps ? 0 : settings_.BidirectionalScan ? 1 : 2;
    if (!settings_.Trigger.Terminal.empty()) {
        r.StartTrigger = settings_.Trigger.Terminal + (settings_.Trigger.FallingEdge ? " falling" : " rising");
        r.BoardSamplesSinceTrigger = static_cast<double>(sectionStartSample_);
    }
    r.PhaseDelaySeconds = settings_.PhaseShift;
    r.PhaseDelayMatch = phaseDelayMatch_;
    r.Averages = RoundedAverages();
    for (int ch = 0; ch < numChannels_; ++ch) {
        const PMTChannelSettings& pmt = settings_.PMT[channelPMTs_[ch]];
        r.Channels.push_back({.Name = channelNames_[ch],
                              .InputRangeVolts = instrument_.Board.InputRangeVolts(pmt.GainIndex),
                              .GainIndex = pmt.GainIndex,
                              .ControlVolts = pmt.Volts * settings_.PMTMaxVolts / 100.0});
    }
    if (settings_.LaserLinesKnown)
        r.Lasers = settings_.LaserLinesOn;
    else if (settings_.LaserIntensity > 0)
        r.Lasers.push_back({.Name = "Laser", .IntensityPercent = settings_.LaserIntensity});
    r.ProgramVersion = KESTRAVA_VERSION;
    r.BoardProductType = instrument_.Board.ProductType();
    if (TraitsOf(request_.Mode).FreeScan()) AddPathToRecord(r);
    AddAuxEvents(r);
    return r;
}
