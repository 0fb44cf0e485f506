// The output stream of a stack in one go: the frame repeated with the focus
// held per section, moved only over the lead-out line of a section's last
// frame, and settle scans with the mirrors at rest.
#include "core/ScanWaveformStack.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ScanAlgorithmsStackStream, FocusHoldsEachSectionAndStepsOnlyAfterItsLastFrameButNotBeyondTheLastSection)
{
    StackStreamParams p;
    p.frameScans = 12;
    p.lineScans = 3;
    p.settleScans = 2;
    p.framesPerSection = 2;
    p.sections = 2;
    p.Focus = {.Enabled = true, .StartMicrons = 1, .StepMicrons = 2, .VoltsPerMicron = 0.5};
    p.DACMaxValue = 1000; // 50 codes per micrometre
    std::vector<int16_t> frame;
    for (int i = 0; i < p.frameScans; ++i) frame.insert(frame.end(), {int16_t(i), int16_t(-i), 999});
    ASSERT_EQ(StackPeriodScans(p), 14);
    ASSERT_EQ(StackStreamScans(p), 56);
    std::vector<int16_t> stream(56 * 3);
    FillStackStream(p, frame.data(), stream.data());

    // Per frame period: the focus code it holds, and where its lead-out goes.
    const struct {
        int16_t held, movedTo;
    } periods[] = {{50, 50}, {50, 150}, {150, 150}, {150, 150}}; // the last section holds to the end
    for (int q = 0; q < 4; ++q) {
        SCOPED_TRACE(q);
        const int16_t* period = stream.data() + q * 14 * 3;
        for (int i = 0; i < 14; ++i) {
            const int mirrorScan = i < 12 ? i : 11; // settle scans rest where the lead-out ends
            EXPECT_EQ(period[3 * i], mirrorScan);
            EXPECT_EQ(period[3 * i + 1], -mirrorScan);
        }
        for (int i = 0; i < 9; ++i) EXPECT_EQ(period[3 * i + 2], periods[q].held) << i;
        EXPECT_EQ(period[3 * 9 + 2], periods[q].held); // the move starts without a jump...
        EXPECT_EQ(period[3 * 10 + 2], (periods[q].held + periods[q].movedTo) / 2);
        EXPECT_EQ(period[3 * 11 + 2], periods[q].movedTo); // ...and ends on the next section
        EXPECT_EQ(period[3 * 12 + 2], periods[q].movedTo);
        EXPECT_EQ(period[3 * 13 + 2], periods[q].movedTo);
    }
}

TEST(ScanAlgorithmsStackStream, SettleScansAreTheStepTimeBeyondTheLeadOutAndLeadInLines)
{
    EXPECT_EQ(StackSettleScans(2e-3, 1e-5, 50), 100);
    EXPECT_EQ(StackSettleScans(0.5e-3, 1e-5, 50), 0); // two lines already give the time
    EXPECT_EQ(StackSettleScans(0.0, 1e-5, 50), 0);
    EXPECT_EQ(StackSettleScans(2e-3, 0.0, 50), 0);
}
