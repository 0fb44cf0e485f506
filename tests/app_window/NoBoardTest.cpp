// Scan Image without a board library says what was tried and how to scan the
// simulated microscope instead, and starts nothing.
#include <QPushButton>

#include "daq/nidaqmxlib.h"
#include "gui/MainUnit.h"
#include "tests/app_mainwindow/MainWindowFixture.h"

TEST_F(MainWindowTest, ScanWithoutABoardLibraryNamesTheLibraryAndPointsToTheSimulator)
{
    SetNIDAQmxLibraryPath("/nonexistent/libnidaqmx.so");
    StartProgram(false);
    prompts_.ClearRecords();
    Click("bScanImage");
    ASSERT_EQ(prompts_.Messages().size(), 1);
    const QString message = prompts_.Messages()[0];
    EXPECT_TRUE(message.contains("No acquisition board library was found (tried /nonexistent/libnidaqmx.so)"))
        << message.toStdString();
    EXPECT_TRUE(message.contains("--simulate")) << message.toStdString();
    EXPECT_FALSE(Main().Session().Active());
    EXPECT_TRUE(Main().bScanImage->isEnabled());
}
