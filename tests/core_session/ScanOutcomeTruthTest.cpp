// A scan whose results or outputs the board or the disk let down never ends as
// if it had succeeded: it stops with a fault that says why, and the outputs
// it could not make safe are reported loudly.
#include <QDir>
#include <algorithm>
#include <QFile>

#include "tests/core_session/ScanSessionFixture.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

TEST_F(ScanSessionTest, ARawFileThatCannotBeWrittenStopsTheStackWithAFault)
{
    settings_.NumZSections = 10;
    ASSERT_TRUE(Start({imXYZStack, false, ZoomAction::FullField, {}, 1, false}));
    for (int tick = 0; tick < 2000 && session_->SectionsAvailable() < 2; ++tick) session_->Tick();
    ASSERT_EQ(session_->SectionsAvailable(), 2);
    // The file's place is taken by a folder: the next section cannot be written
    // (as on a full disk).
    ASSERT_TRUE(QFile::remove(QString::fromStdString(RawFile())));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(RawFile())));
    ASSERT_TRUE(RunUntilIdle(400));

    ASSERT_EQ(observer_.ended.size(), 1u);
    const ScanOutcome& outcome = observer_.ended[0];
    EXPECT_EQ(outcome.End, ScanEnd::Fault);
    EXPECT_EQ(outcome.SectionsKept, 2);
    EXPECT_TRUE(Contains(outcome.Reason, RawFile())) << outcome.Reason;
    EXPECT_TRUE(Contains(outcome.Reason, "2 of 10 sections are kept")) << outcome.Reason;
    EXPECT_EQ(observer_.alerts, std::vector<std::string>{outcome.Reason});
    EXPECT_NEAR(AOVoltage(3), 0.0, 1e-3); // PMT control voltage off
}

TEST_F(ScanSessionTest, OutputWritesTheBoardRefusesStopTheScanAndUnsafeOutputsAreToldLoudly)
{
    const struct {
        const char* name;
        int failingWrites;
        bool warned; // the stop could not park the mirrors or zero the PMTs
    } cases[] = {{"the first PMT control write fails", 1, false}, {"every output write fails", -1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        observer_ = {};
        FailCalls("DAQmxWriteAnalogF64", c.failingWrites);
        ASSERT_TRUE(Start({imXY, false, ZoomAction::FullField, {}, 1, false}));
        ASSERT_TRUE(RunUntilIdle(5));
        ASSERT_EQ(observer_.ended.size(), 1u);
        EXPECT_EQ(observer_.ended[0].End, ScanEnd::Fault);
        EXPECT_TRUE(Contains(observer_.ended[0].Reason, "PMT control voltages could not be set"))
            << observer_.ended[0].Reason;
        const bool warned = !session_->SafetyFault().empty();
        EXPECT_EQ(warned, c.warned) << session_->SafetyFault();
        if (warned) {
            EXPECT_TRUE(Contains(session_->SafetyFault(), "could not be set to 0")) << session_->SafetyFault();
            EXPECT_NE(std::find(observer_.alerts.begin(), observer_.alerts.end(), session_->SafetyFault()),
                      observer_.alerts.end());
        }
        FailCalls("DAQmxWriteAnalogF64", 0);
    }
}

TEST_F(ScanSessionTest, ABoardWhoseInputScalingCannotBeReadIsNotScanned)
{
    session_.reset();
    instrument_->LabIO.Close();
    FailCalls("DAQmxGetAIDevScalingCoeff", 1);
    instrument_ = std::make_unique<Instrument>();
    instrument_->LabIO.SetNIDAQAPI(1);
    session_ = std::make_unique<ScanSession>(instrument_->Parts(), RawFile(), observer_);

    std::string refusal;
    EXPECT_FALSE(session_->Start(settings_, {imXY, false, ZoomAction::FullField, {}, 1, false}, refusal));
    EXPECT_TRUE(Contains(refusal, "input scaling of Dev1 could not be read")) << refusal;
    EXPECT_FALSE(session_->Active());
}

// A piezo stepped between frames (or rows) whose output write fails would
// leave every section at one depth: the scan stops, keeps only what was taken
// at the depths it asked for, and the focus shown is where the piezo is: back
// at the start, or (the stack kept at its end) where the refused step left it.
TEST_F(ScanSessionTest, APiezoStepTheBoardRefusesStopsTheScanAndTheFocusStaysWhereItWas)
{
    const struct {
        TImageMode mode;
        bool returnAfterStack;
        int sectionsBeforeFault; // stored before the failing step is due
        const char* reason;
        int kept;
    } cases[] = {{imXYZStack, true, 2, "The stack was stopped after 2 of 5 sections: the focus could not be moved", 2},
                 {imXYZStack, false, 2, "The stack was stopped after 2 of 5 sections: the focus could not be moved", 2},
                 {imXZ, true, 0, "The XZ image was stopped and not kept: the focus could not be moved", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(TraitsOf(c.mode).Name);
        SCOPED_TRACE(c.returnAfterStack ? "return to the start" : "stay at the end");
        // The piezo on the second board, and no PMT control output: the piezo's
        // writes are the only single-value writes a frame makes.
        OpenInstrument("two-device");
        instrument_->ZStage.SetControlPort(5); // Dev2:AO0
        ASSERT_TRUE(instrument_->ZStage.MoveTo(5.0));
        for (PMTChannelSettings& pmt : settings_.PMT) pmt.Control = -1;
        settings_.NumZSections = 5;
        settings_.NumPixelsPerZStep = 1;
        settings_.ReturnFocusAfterStack = c.returnAfterStack;
        instrument_->ZStage.ZStepTime = 0.3; // a stepped drive's time to arrive, as for any XZ image
        ASSERT_TRUE(Start({c.mode, false, ZoomAction::SameArea, {}, 2, false}));
        for (int tick = 0; tick < 2000 && session_->SectionsAvailable() < c.sectionsBeforeFault; ++tick)
            session_->Tick();
        const double focusBefore = instrument_->ZStage.ZPosition;
        FailCalls("DAQmxWriteAnalogF64", 1);
        ASSERT_TRUE(RunUntilIdle());

        ASSERT_EQ(observer_.ended.size(), 1u);
        const ScanOutcome& outcome = observer_.ended[0];
        EXPECT_EQ(outcome.End, ScanEnd::Fault);
        EXPECT_TRUE(Contains(outcome.Reason, c.reason)) << outcome.Reason;
        EXPECT_EQ(outcome.SectionsKept, c.kept);
        // One message, the engine's, naming the call the board refused.
        EXPECT_EQ(observer_.alerts, std::vector<std::string>{outcome.Reason});
        EXPECT_TRUE(boardMessages_.empty());
        EXPECT_TRUE(Contains(outcome.Reason, "(DAQmxWriteAnalogF64 returned status -209014: ")) << outcome.Reason;
        EXPECT_EQ(outcome.Fault.Call, "DAQmxWriteAnalogF64");
        const double left = c.returnAfterStack ? 5.0 : focusBefore;
        EXPECT_DOUBLE_EQ(instrument_->ZStage.ZPosition, left);
        EXPECT_NEAR(SimulatorFunction<double (*)(const char*, int)>(simulator_, "KestravaSim_GetAOVoltage")("Dev2", 0),
                    left * 0.01, 1e-6);
        EXPECT_TRUE(session_->SafetyFault().empty()) << session_->SafetyFault();
    }
}
