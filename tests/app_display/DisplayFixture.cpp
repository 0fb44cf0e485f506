/*
 * Puts the program into a known state of two channels and a 500 x 500 frame, then sizes the first
 * tab and lays the bitmaps out from it. Tests write the channel buffers directly and draw with one
 * timer tick, once UpdateDisplay is set.
 */
#include "tests/app_display/DisplayFixture.h"

#include <QApplication>
#include <QTabWidget>

#include "gui/ImageControl.h"
#include "gui/MainUnit.h"

void DisplayTest::StartWithTab(QSize tab)
{
    StartProgram(true);
    ASSERT_EQ(Main().NumPMTChannels, 2);
    ASSERT_EQ(Main().FrameWidth, 500);
    ASSERT_EQ(Main().FrameHeight, 500);
    LayOut(tab);
}

void DisplayTest::LayOut(QSize tab)
{
    // Pending layout work first, so it cannot undo the size set here.
    QApplication::processEvents();
    Main().TabImage[0]->resize(tab);
    Main().SetImagePanels();
}

void DisplayTest::Fill(int ch, const std::function<std::int16_t(int x, int y)>& value)
{
    TMainFrm& main = Main();
    auto& image = main.pImageBuf[ch];
    // Sized from the current frame, so a changed FrameWidth or FrameHeight needs a new Fill.
    image.assign(static_cast<size_t>(main.FrameWidth) * main.FrameHeight, 0);
    for (int y = 0; y < main.FrameHeight; ++y)
        for (int x = 0; x < main.FrameWidth; ++x) image[static_cast<size_t>(y) * main.FrameWidth + x] = value(x, y);
}

void DisplayTest::Redraw()
{
    EXPECT_TRUE(Main().UpdateDisplay) << "the handler must ask for a redraw";
    Main().TimerTimer();
}

TImageControl* DisplayTest::ImageControl(int ch) { return Main().Image[ch]; }
