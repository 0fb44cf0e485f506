/*
 * Streams mirror waveforms through the instrument's board to a simulated microscope and builds an
 * image from the samples, which tests can compare with the specimen's computed truth. SetUp loads
 * the simulator before it builds the instrument, and TearDown releases them in the reverse order.
 * Drive supplies the calibration a waveform is made with, Scan plays that waveform and places its
 * samples by its map, and TruthAt asks the simulator for the values at given places. All three use
 * the settings from SetUp. Messages from the board are collected throughout, and a single one
 * fails the test.
 */
#include "tests/free_scan/FreeScanMicroscope.h"

#include <dlfcn.h>

#include "core/SamplePlacement.h"
#include "daq/DaqReports.h"
#include "hw/FirstStartSettings.h"
#include "tests/sim_board/SimulatedMicroscope.h"

void FreeScanMicroscopeTest::SetUp()
{
    simulator_ = BindSimulatedMicroscope(KESTRAVA_SIM_LIBRARY);
    ASSERT_NE(simulator_, nullptr);
    ASSERT_EQ(SimulatorFunction<int32_t (*)(const char*)>(simulator_, "KestravaSim_Reset")(nullptr), 0);
    instrument_ = std::make_unique<Instrument>(
        DaqReportSink{[this](const std::string& text) { boardMessages_.push_back(text); }, {}});
    instrument_->LabIO.SetNIDAQAPI(1);
    instrument_->LabIO.ADCInputMode = 1;
    settings_ = DefaultScanSettings();
    ApplySimulatedMicroscopeDefaults(instrument_->LabIO, settings_, instrument_->ZStage);
}

// Runs even after a fatal failure in SetUp, hence the null checks. The library is unloaded only
// when the instrument that calls into it is gone, and the messages are checked last so that those
// raised on closing count too.
void FreeScanMicroscopeTest::TearDown()
{
    if (instrument_) instrument_->LabIO.Close();
    instrument_.reset();
    if (simulator_ != nullptr) dlclose(simulator_);
    EXPECT_TRUE(boardMessages_.empty()) << boardMessages_.front();
}

MirrorDrive FreeScanMicroscopeTest::Drive(double dwell)
{
    MirrorDrive drive;
    drive.FullFieldWidthMicrons = settings_.FullFieldWidthMicrons;
    drive.XVoltsPerMicron = settings_.XVoltsPerMicron;
    drive.YVoltsPerMicron = settings_.YVoltsPerMicron;
    drive.DACMaxValue = instrument_->Board.DACMaxValue();
    drive.MinPixelDwellTime = dwell;
    drive.PhaseShift = settings_.PhaseShift;
    drive.Limits = settings_.Scanner;
    // The callback holds this fixture's pointer, so the drive must not be used after TearDown.
    drive.CheckSamplingInterval = [this](double s) { return instrument_->Board.CheckSamplingInterval(s); };
    return drive;
}

std::vector<std::int16_t> FreeScanMicroscopeTest::Scan(std::vector<std::int16_t>& dac,
                                                       const std::vector<std::int32_t>& map, int pixels, double dwell)
{
    ScanBoard& board = instrument_->Board;
    const PMTChannelSettings& pmt = settings_.PMT[0];
    // Volts is a percentage of PMTMaxVolts: 50 with a maximum of 1 gives 0.5.
    EXPECT_TRUE(board.SetNumberedOutput(pmt.Control, static_cast<float>(pmt.Volts * 0.01 * settings_.PMTMaxVolts)));
    const std::int64_t count = static_cast<std::int64_t>(map.size());
    std::array<bool, MaxChannels> inUse{true, false, false, false};
    std::array<int, MaxChannels> gain{pmt.GainIndex, 0, 0, 0};
    int channels = 1;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(count));
    EXPECT_TRUE(board.StartInputs(inUse, gain, channels, static_cast<int>(count)));
    EXPECT_EQ(channels, 1);
    EXPECT_TRUE(board.StartMirrors(dac.data(), static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(count),
                                   dwell, -1));
    std::int64_t taken = 0;
    // The number of reads is bounded, so a scan that stalls fails the count below instead of
    // hanging. The last index is inclusive, hence the + 1.
    for (int read = 0; read < 10000 && taken < count; ++read) {
        std::int64_t first = 0, last = -1;
        if (board.ReadSamples(samples.data(), first, last)) taken = last + 1;
    }
    EXPECT_EQ(taken, count);
    board.StopStreams();
    EXPECT_TRUE(board.ParkMirrors());
    std::vector<std::int16_t> image(static_cast<std::size_t>(pixels), 0);
    std::vector<std::int32_t> sums(static_cast<std::size_t>(count), 0);
    SamplePlacement placement;
    placement.numChannels = 1;
    placement.numAverages = 1;
    placement.sign = settings_.InvertPMTSignal ? -1 : 1;
    placement.blackLevel = settings_.BlackLevel;
    // A map entry equal to the pixel count marks a sample that belongs to no pixel.
    placement.outsideImage = pixels;
    placement.numWaveformSamples = count;
    PlaceSamples(samples.data(), sums.data(), map.data(), {image.data(), nullptr, nullptr, nullptr}, 0, count - 1,
                 placement);
    return image;
}

std::vector<float> FreeScanMicroscopeTest::TruthAt(const std::vector<FieldPoint>& places)
{
    std::vector<double> xs, ys;
    // Places count from the field's corner: in a field 2000 wide, 1300 becomes 300.
    const double half = settings_.FullFieldWidthMicrons / 2; // the simulator's origin is the field's centre
    for (const FieldPoint& p : places) {
        xs.push_back(p.X - half);
        ys.push_back(p.Y - half);
    }
    std::vector<float> truth(places.size());
    using Render = int32_t (*)(const double*, const double*, int, double, int, float*);
    EXPECT_EQ(SimulatorFunction<Render>(simulator_, "KestravaSim_RenderGroundTruthAt")(
                  xs.data(), ys.data(), static_cast<int>(xs.size()), 0.0, 0, truth.data()),
              0);
    return truth;
}
