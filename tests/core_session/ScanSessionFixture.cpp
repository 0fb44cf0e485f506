#include "tests/core_session/ScanSessionFixture.h"

#include <cstdlib>
#include <dlfcn.h>

#include "daq/nidaqmxlib.h"
#include "hw/FirstStartSettings.h"

namespace {
template <typename Function>
Function SimulatorFunction(void* simulator, const char* name)
{
    void* address = dlsym(simulator, name);
    if (address == nullptr) ADD_FAILURE() << "simulator lacks " << name;
    return reinterpret_cast<Function>(address);
}
} // namespace

void ScanSessionTest::SetUp()
{
    ASSERT_TRUE(folder_.isValid());
    setenv("KESTRAVA_SIM_CLOCK", "virtual:0.1", 1);
    setenv("KESTRAVA_SIM_SEED", "7", 1);
    unsetenv("KESTRAVA_SIM_PROFILE");
    unsetenv("KESTRAVA_SIM_STAGE_FILE");
    SetNIDAQmxLibraryPath(KESTRAVA_SIM_LIBRARY);
    simulator_ = dlopen(KESTRAVA_SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(simulator_, nullptr);
    ASSERT_EQ(SimulatorFunction<int32_t (*)(const char*)>(simulator_, "KestravaSim_Reset")(nullptr), 0);
    labIO_ = std::make_unique<TLabIO>();
    labIO_->SetNIDAQAPI(1);
    labIO_->ADCInputMode = 1;
    stage_ = std::make_unique<TZStage>(labIO_.get());
    laser_ = std::make_unique<TLaser>(labIO_.get());
    board_ = std::make_unique<LabIOScanBoard>(*labIO_, 1);
    focus_ = std::make_unique<ZStageFocusDrive>(*stage_);
    lasers_ = std::make_unique<LaserModuleOutputs>(*laser_);
    settings_ = DefaultScanSettings();
    ApplySimulatedMicroscopeDefaults(*labIO_, settings_, *stage_);
    session_ = std::make_unique<ScanSession>(ScanInstrument{*board_, *focus_, *lasers_, 1}, RawFile(), observer_);
}

void ScanSessionTest::TearDown()
{
    session_.reset();
    lasers_.reset();
    focus_.reset();
    board_.reset();
    laser_.reset();
    stage_.reset();
    if (labIO_) labIO_->Close();
    labIO_.reset();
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
