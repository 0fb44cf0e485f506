/*
 * Switches faults on and off through functions looked up by name in the loaded simulator, and
 * checks the state a scan leaves behind. A test starts a scan, injects a fault, lets timer ticks
 * meet it, then checks that the scan stopped and that another one works.
 */
#include "tests/app_faults_scan/ScanFaultFixture.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <dlfcn.h>

#include "gui/MainUnit.h"
#include "daq/LabIOUnit.h"

namespace {
// Function must match the simulator function's real signature, since the cast from dlsym's untyped
// pointer checks nothing.
template <typename Function>
Function Control(void* simulator, const char* name)
{
    auto function = reinterpret_cast<Function>(dlsym(simulator, name));
    if (function == nullptr) ADD_FAILURE() << "simulator lacks " << name;
    return function;
}
} // namespace

void ScanFaultTest::StopSamplesAfter(double seconds)
{
    Control<void (*)(double)>(simulator_, "KestravaSim_StopSamples")(seconds);
}

void ScanFaultTest::FailCalls(const char* entryPoint, int count)
{
    ASSERT_EQ(Control<int32_t (*)(const char*, int)>(simulator_, "KestravaSim_FailCall")(entryPoint, count), 0);
}

void ScanFaultTest::StartHiResFrame()
{
    StartProgram(true);
    Main().rbHRScan->click();
    Click("bScanImage");
    RunTicks(3);
    ASSERT_TRUE(Main().Session().Scanning());
    ASSERT_GT(AOVoltage(3), 0.0); // the PMT control voltage is on while scanning
}

int ScanFaultTest::Messages() const { return static_cast<int>(prompts_.Messages().size()); }

QString ScanFaultTest::Status() const { return program_->MainWindow().meStatus->toPlainText(); }

void ScanFaultTest::ExpectStoppedAndParked()
{
    TMainFrm& main = Main();
    EXPECT_FALSE(main.Session().Scanning());
    EXPECT_EQ(main.Session().FramesWaiting(), 0);
    EXPECT_DOUBLE_EQ(AOVoltage(0), 0.0);
    EXPECT_DOUBLE_EQ(AOVoltage(1), 0.0);
    EXPECT_DOUBLE_EQ(AOVoltage(3), 0.0);
    EXPECT_FALSE(program_->LabIO().ADCActive[main.DeviceNum]);
    EXPECT_FALSE(program_->LabIO().DACActive[main.DeviceNum]);
    EXPECT_TRUE(main.bScanImage->isEnabled());
    EXPECT_FALSE(main.bStopScan->isEnabled());
}

void ScanFaultTest::ExpectNextScanCompletes()
{
    TMainFrm& main = Main();
    // Counted before the scan, so messages from an earlier fault are not held against it.
    const int messages = Messages();
    main.rbFastScan->click();
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(main.NumZSectionsAvailable, 1);
    // A kept section could still be blank, so the pixels must add up to something above zero.
    long sum = 0;
    for (std::int16_t value : main.pImageBuf[0]) sum += value;
    EXPECT_GT(sum, 0);
    EXPECT_EQ(Messages(), messages);
    // A scan that completes must leave the same idle state as one stopped by a fault.
    ExpectStoppedAndParked();
}
