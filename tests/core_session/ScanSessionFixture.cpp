#include "tests/core_session/ScanSessionFixture.h"

#include "hw/FirstStartSettings.h"
#include "tests/sim_board/SimulatedMicroscope.h"

void ScanSessionTest::SetUp()
{
    ASSERT_TRUE(folder_.isValid());
    simulator_ = BindSimulatedMicroscope(KESTRAVA_SIM_LIBRARY);
    ASSERT_NE(simulator_, nullptr);
    ASSERT_EQ(SimulatorFunction<int32_t (*)(const char*)>(simulator_, "KestravaSim_Reset")(nullptr), 0);
    instrument_ = std::make_unique<Instrument>();
    instrument_->LabIO.SetNIDAQAPI(1);
    instrument_->LabIO.ADCInputMode = 1;
    settings_ = DefaultScanSettings();
    ApplySimulatedMicroscopeDefaults(instrument_->LabIO, settings_, instrument_->ZStage);
    session_ = std::make_unique<ScanSession>(instrument_->Parts(), RawFile(), observer_);
}

void ScanSessionTest::TearDown()
{
    session_.reset();
    if (instrument_) instrument_->LabIO.Close();
    instrument_.reset();
    if (simulator_ != nullptr) dlclose(simulator_);
}

bool ScanSessionTest::Start(const ScanRequest& request)
{
    std::string refusal;
    const bool started = session_->Start(settings_, request, refusal);
    EXPECT_TRUE(started) << refusal;
    return started;
}

bool ScanSessionTest::RunUntilIdle(int maxTicks)
{
    for (int tick = 0; tick < maxTicks; ++tick) {
        session_->Tick();
        if (!session_->Active()) return true;
    }
    return false;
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
    SimulatorFunction<int32_t (*)(const char*, int)>(simulator_, "KestravaSim_FailCall")(entryPoint, count);
}
