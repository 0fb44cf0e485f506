/*
 * Runs a real scan engine against a simulated board library loaded into the test process, and
 * checks the state a scan leaves behind. SetUp binds the library and OpenInstrument builds
 * instrument, settings and engine on it; a test then starts a scan and moves it on with ticks.
 * Voltages are read and faults injected by calling functions looked up by name in that library, so
 * simulator_ has to be bound before these helpers are used.
 */
#include "tests/core_session/ScanSessionFixture.h"

#include <numeric>

#include "daq/DaqReports.h"
#include "hw/FirstStartSettings.h"
#include "tests/sim_board/SimulatedMicroscope.h"

void ScanSessionTest::SetUp()
{
    ASSERT_TRUE(folder_.isValid());
    simulator_ = BindSimulatedMicroscope(KESTRAVA_SIM_LIBRARY);
    ASSERT_NE(simulator_, nullptr);
    OpenInstrument();
}

void ScanSessionTest::OpenInstrument(const char* profile)
{
    // The engine works on the instrument's parts, so it goes first, then the board is closed, and
    // only then is the simulator reset.
    session_.reset();
    if (instrument_) instrument_->LabIO.Close();
    ASSERT_EQ(SimulatorFunction<int32_t (*)(const char*)>(simulator_, "KestravaSim_Reset")(profile), 0);
    // This also drops whenStored, and settings_ is replaced below, so a test sets both after
    // calling OpenInstrument, not before.
    observer_ = {};
    boardMessages_.clear();
    boardLog_.clear();
    instrument_ =
        std::make_unique<Instrument>(DaqReportSink{[this](const std::string& text) { boardMessages_.push_back(text); },
                                                   [this](const std::string& text) { boardLog_.push_back(text); }});
    instrument_->LabIO.SetNIDAQAPI(1);
    instrument_->LabIO.ADCInputMode = 1;
    settings_ = DefaultScanSettings();
    ApplySimulatedMicroscopeDefaults(instrument_->LabIO, settings_, instrument_->ZStage);
    session_ = std::make_unique<ScanSession>(instrument_->Parts(), RawFile(), observer_);
}

void ScanSessionTest::TearDown()
{
    // The library is unloaded last because closing the instrument may still call into it. The null
    // checks matter when SetUp stopped early, as TearDown runs then too.
    session_.reset();
    if (instrument_) instrument_->LabIO.Close();
    instrument_.reset();
    if (simulator_ != nullptr) dlclose(simulator_);
}

bool ScanSessionTest::Start(const ScanRequest& request)
{
    std::string refusal;
    const bool started = session_->Start(settings_, request, refusal);
    // ASSERT_ macros need a void function, so the result is returned for the caller to assert.
    EXPECT_TRUE(started) << refusal;
    return started;
}

ScanRequest ScanSessionTest::Request(TImageMode mode, bool hiRes)
{
    ScanRequest request;
    request.Mode = mode;
    request.HiRes = hiRes;
    request.Zoom = ZoomAction::SameArea;
    request.NumAverages = 1;
    return request;
}

bool ScanSessionTest::RunUntilIdle(int maxTicks)
{
    for (int tick = 0; tick < maxTicks; ++tick) {
        session_->Tick();
        if (!session_->Active()) return true;
    }
    return false;
}

void ScanSessionTest::RunTicks(int ticks)
{
    for (int tick = 0; tick < ticks; ++tick) session_->Tick();
}

double ScanSessionTest::AOVoltage(int channel) const
{
    return SimulatorFunction<double (*)(const char*, int)>(simulator_, "KestravaSim_GetAOVoltage")("Dev1", channel);
}

void ScanSessionTest::StopSamplesAfter(double seconds)
{
    SimulatorFunction<void (*)(double)>(simulator_, "KestravaSim_StopSamples")(seconds);
}

void ScanSessionTest::FailCalls(const char* entryPoint, int count)
{
    // A failed ASSERT here leaves only this helper; the calling test runs on.
    ASSERT_EQ(SimulatorFunction<int32_t (*)(const char*, int)>(simulator_, "KestravaSim_FailCall")(entryPoint, count),
              0);
}

void ScanSessionTest::FailCallsAfter(const char* entryPoint, int succeeding, int count)
{
    ASSERT_EQ(SimulatorFunction<int32_t (*)(const char*, int, int)>(simulator_, "KestravaSim_FailCallAfter")(
                  entryPoint, succeeding, count),
              0);
}

void ScanSessionTest::UsePriorFocus(const std::string& terminal, std::int64_t replyTimeoutMs)
{
    setenv("KESTRAVA_COM1", terminal.c_str(), 1);
    TZStage& stage = instrument_->ZStage;
    stage.SetStageType(TZStage::stOptiscanII);
    stage.SetControlPort(0);
    stage.SetEnabled(true);
    stage.ZScaleFactor = 1; // steps per um, as the controller's
    if (replyTimeoutMs > 0) {
        stage.PositionReplyTimeoutMs = replyTimeoutMs;
        stage.MoveReplyTimeoutMs = replyTimeoutMs;
    }
}

void ScanSessionTest::ExpectStoppedAndParked()
{
    EXPECT_FALSE(session_->Scanning());
    EXPECT_EQ(session_->FramesWaiting(), 0);
    // Output 2 is not checked: it can drive the piezo, which may rightly rest away from 0 V after
    // a stack.
    EXPECT_DOUBLE_EQ(AOVoltage(0), 0.0);
    EXPECT_DOUBLE_EQ(AOVoltage(1), 0.0);
    EXPECT_DOUBLE_EQ(AOVoltage(3), 0.0);
    EXPECT_FALSE(instrument_->LabIO.ADCActive[Instrument::ScanDevice]);
    EXPECT_FALSE(instrument_->LabIO.DACActive[Instrument::ScanDevice]);
}

void ScanSessionTest::ExpectNextScanCompletes()
{
    // Messages of an earlier fault stay in the records, so the count is compared with this one: 1
    // before the scan must still be 1 after it.
    const int messages = MessagesToUser();
    ASSERT_TRUE(Start(Request(imXY)));
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_FALSE(observer_.ended.empty());
    EXPECT_EQ(observer_.ended.back().End, ScanEnd::Completed);
    EXPECT_EQ(session_->SectionsAvailable(), 1);
    const std::vector<std::int16_t>& image = session_->Image(0);
    // The sum takes the type of its start value, hence 0L.
    EXPECT_GT(std::accumulate(image.begin(), image.end(), 0L), 0);
    EXPECT_EQ(MessagesToUser(), messages);
    ExpectStoppedAndParked();
}

PixelGrid ScanSessionTest::FrameGrid() const
{
    const TScanArea& area = session_->Area();
    return FramePixelGrid(area.Left, area.Top, settings_.FullFieldWidthMicrons, session_->MicronsPerPixelX(),
                          session_->MicronsPerPixelY(), session_->FrameWidth(), session_->FrameHeight());
}
