// The contrast controls act on the channel of the active image tab: typed
// range, "Full Range", "Best" with its options and the sliders, each ending
// in that channel's lookup table.
#include <QCheckBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <vector>

#include "gui/MainUnit.h"
#include "tests/app_display/DisplayFixture.h"
#include "gui/RangeEdit.h"

namespace {
struct Probe {
    int value;
    int index; // palette index the table gives it
};

void ExpectTable(const TMainFrm& main, int ch, const std::vector<Probe>& probes)
{
    for (const Probe& p : probes)
        EXPECT_EQ(main.LUT[ch][p.value], p.index) << "channel " << ch << ", value " << p.value;
}
} // namespace

TEST_F(DisplayTest, TypedRangeAndFullRangeSetOnlyTheActiveChannel)
{
    StartWithTab();
    TMainFrm& main = Main();
    ASSERT_EQ(main.ADCMaxValue, 32767);
    main.ImagePage->setCurrentIndex(1);
    struct Case {
        const char* typed;
        int lo, hi;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"500 - 500", 499, 501, {{499, 11}, {500, 133}, {501, 255}}}, // no width: opened by one each way
        {"100 - 344", 100, 344, {{50, 11}, {100, 11}, {200, 111}, {344, 255}, {400, 255}}},
        {"0 - 99999", 0, 32767, {{16384, 133}, {32767, 255}}}, // the field keeps to the device's range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        main.UpdateDisplay = false;
        main.edDisplayIntensityRange->setText(c.typed);
        QTest::keyClick(main.edDisplayIntensityRange, Qt::Key_Return);
        EXPECT_EQ(main.GreyLo[1], c.lo);
        EXPECT_EQ(main.GreyHi[1], c.hi);
        EXPECT_EQ(main.edDisplayIntensityRange->GetLoValue(), c.lo);
        EXPECT_EQ(main.edDisplayIntensityRange->GetHiValue(), c.hi);
        ExpectTable(main, 1, c.probes);
        EXPECT_TRUE(main.UpdateDisplay);
    }
    EXPECT_EQ(main.GreyLo[0], 0) << "the other channel keeps its range";
    EXPECT_EQ(main.GreyHi[0], 32767);

    main.edDisplayIntensityRange->setText("500 - 500");
    QTest::keyClick(main.edDisplayIntensityRange, Qt::Key_Return);
    main.UpdateDisplay = false;
    main.bFullScale->click();
    EXPECT_EQ(main.GreyLo[1], 0);
    EXPECT_EQ(main.GreyHi[1], 32767);
    ExpectTable(main, 1, {{0, 11}, {16384, 133}, {32767, 255}});
    EXPECT_TRUE(main.UpdateDisplay);
    Redraw();
}

TEST_F(DisplayTest, BestRangeFollowsTheSixSDAndAutoAdjustOptions)
{
    StartWithTab();
    TMainFrm& main = Main();
    struct Case {
        const char* name;
        bool sixSD, autoAdjust;
        DisplayRange before;
        bool uniform; // every pixel 700, else 2000 with single pixels of 5, 1000 and 3000
        DisplayRange after;
    };
    const Case cases[] = {
        {"min-max of every pixel", false, false, {0, 32767}, false, {5, 3000}},
        {"uniform image opens by one", false, false, {0, 32767}, true, {699, 701}},
        // The mean of every pixel is exactly 700 and the deviation 0.
        {"6 x s.d. of a uniform image", true, false, {0, 32767}, true, {699, 701}},
        {"auto adjust keeps bounds 8 away", false, true, {692, 708}, true, {692, 708}},
        {"auto adjust takes bounds 11 away", false, true, {689, 711}, true, {699, 701}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 500 x 500: every pixel counts, single ones too.
        Fill(0, [&](int x, int y) -> std::int16_t {
            if (c.uniform) return 700;
            const int i = y * 500 + x;
            return i == 1 ? 5 : i == 24 * 5 ? 3000 : i == 24 * 7 ? 1000 : 2000;
        });
        main.GreyLo[0] = c.before.Lo;
        main.GreyHi[0] = c.before.Hi;
        main.ckContrast6SDOnly->setChecked(c.sixSD);
        main.ckAutoOptimise->setChecked(c.autoAdjust);
        main.UpdateDisplay = false;
        main.bMaxContrast->click();
        EXPECT_EQ((DisplayRange{main.GreyLo[0], main.GreyHi[0]}), c.after);
        EXPECT_EQ(main.edDisplayIntensityRange->GetLoValue(), c.after.Lo) << "the range is shown";
        EXPECT_EQ(main.edDisplayIntensityRange->GetHiValue(), c.after.Hi);
        ExpectTable(main, 0, {{c.after.Lo, 11}, {c.after.Hi, 255}});
        EXPECT_TRUE(main.UpdateDisplay);
    }
}

TEST_F(DisplayTest, SlidersSpanTheDeviceRangeWithTheSameArithmetic)
{
    StartWithTab();
    TMainFrm& main = Main();
    for (QScrollBar* bar : {main.sbContrast, main.sbBrightness}) {
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_EQ(bar->maximum(), 32767);
    }
    // Moves the brightness quietly, then the contrast as the user does, so
    // the handler runs once with both positions.
    const auto moveSliders = [&](int brightness, int contrast) {
        QSignalBlocker quiet(main.sbBrightness);
        main.sbBrightness->setValue(brightness);
        if (main.sbContrast->value() == contrast) {
            QSignalBlocker still(main.sbContrast);
            main.sbContrast->setValue(contrast + 1);
        }
        quiet.unblock();
        main.sbContrast->setValue(contrast);
    };

    moveSliders(50, 60);
    EXPECT_EQ(main.GreyHi[0], 32767) << "the sliders act only on their own tab";

    main.ContrastPage->setCurrentIndex(1);
    struct Case {
        int brightness, contrast;
        DisplayRange range;
        int shownBrightness, shownContrast; // where the stored range puts the sliders
    };
    // Brightness counts down from the bar's top to the range's centre,
    // contrast from the bar's top to the range's width.
    constexpr int kTop = 32767;
    const Case cases[] = {
        {kTop - 50, kTop - 60, {20, 80}, kTop - 50, kTop - 60},
        {kTop - 50, kTop - 61, {20, 80}, kTop - 50, kTop - 60}, // the width halves towards zero
        {kTop - 5000, kTop - 6000, {2000, 8000}, kTop - 5000, kTop - 6000},
        {kTop - 100, 0, {0, 16483}, kTop - 8241, kTop - 16483}, // limited by the range field
        {kTop - 3, kTop, {2, 4}, kTop - 3, kTop - 2},           // no width: opened by one each way
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.brightness << "/" << c.contrast);
        main.UpdateDisplay = false;
        moveSliders(c.brightness, c.contrast);
        EXPECT_EQ((DisplayRange{main.GreyLo[0], main.GreyHi[0]}), c.range);
        EXPECT_EQ(main.sbBrightness->value(), c.shownBrightness);
        EXPECT_EQ(main.sbContrast->value(), c.shownContrast);
        EXPECT_EQ(main.edDisplayIntensityRange->GetLoValue(), c.range.Lo);
        EXPECT_EQ(main.edDisplayIntensityRange->GetHiValue(), c.range.Hi);
        ExpectTable(main, 0, {{c.range.Lo, 11}, {c.range.Hi, 255}});
        EXPECT_TRUE(main.UpdateDisplay);
    }

    // Right is brighter: the same pixel value takes a higher palette index.
    moveSliders(kTop - 6000, kTop - 4000);
    const int before = main.LUT[0][5000];
    moveSliders(kTop - 4000, kTop - 4000);
    EXPECT_GT(main.LUT[0][5000], before) << "moving brightness right brightens";
    // Right is more contrast: the range narrows about its centre.
    moveSliders(kTop - 4000, kTop - 8000);
    const int wide = main.GreyHi[0] - main.GreyLo[0];
    moveSliders(kTop - 4000, kTop - 4000);
    EXPECT_LT(main.GreyHi[0] - main.GreyLo[0], wide) << "moving contrast right narrows the range";
}
