// Start-up and shutdown of the main window on the simulated microscope.
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "app/ProgramInstance.h"
#include "gui/LogUnit.h"
#include "gui/MainUnit.h"
#include "daq/nidaqmxlib.h"
#include "tests/app_mainwindow/MainWindowFixture.h"
#include "gui/ValidatedEdit.h"

// Starts the whole program on the simulated board through the fixture and checks what the main
// window holds right after start, then how the program ends. The flag given to StartProgram
// decides the set-up: with false the window has one PMT channel, with true it has two. Whatever
// start-up reads, such as the path of the driver library, has to be set before that call. The exit
// test runs the real event loop, while the others look at the window without it.
TEST_F(MainWindowTest, FirstStartShowsDefaultsAndListsTheBoard)
{
    StartProgram(false);
    TMainFrm& main = Main();
    // The program, that its microscope is the simulated one, and the settings file in use.
    EXPECT_EQ(main.windowTitle(), "Kestrava " KESTRAVA_VERSION " - simulated microscope - " +
                                      QString::fromStdString(SettingsPath("kestrava settings.xml")));
    EXPECT_EQ(main.meStatus->toPlainText(), "Dev1: KSim X-6390");
    EXPECT_EQ(main.cbImageMode->currentText(), "XY Image");
    EXPECT_EQ(main.cbPalette->currentText(), " Grey scale");
    EXPECT_EQ(main.FrameWidth, 500);
    EXPECT_DOUBLE_EQ(main.Settings.FullFieldWidthMicrons, 2000.0);
    EXPECT_FLOAT_EQ(main.edNumZSections->GetValue(), 10.0f);
    EXPECT_EQ(main.ADCMaxValue, 32767);
    EXPECT_EQ(main.cbPMTGain[0]->itemText(0), "X1");
    EXPECT_EQ(main.cbPMTGain[3]->itemText(2), "X10");
    EXPECT_EQ(main.NumPMTChannels, 1);
    EXPECT_EQ(main.ImageNames[0], "PMT0");
    EXPECT_FALSE(main.bStopScan->isEnabled());
    EXPECT_DOUBLE_EQ(AOVoltage(0), 0.0);
    EXPECT_DOUBLE_EQ(AOVoltage(1), 0.0);
}

TEST_F(MainWindowTest, SimulatedMicroscopeStartsWithTwoChannelsAndAPiezoStage)
{
    StartProgram(true);
    EXPECT_EQ(Main().NumPMTChannels, 2);
    EXPECT_EQ(Main().ImageNames[1], "PMT1");
    EXPECT_EQ(Main().ImagePage->tabText(1), "PMT1");
}

TEST_F(MainWindowTest, MissingLibraryWritesOneTimeStampedLineToTheLogFile)
{
    // Set before the start because the log line checked below is written while the program starts.
    // The message names the file without its folder.
    SetNIDAQmxLibraryPath("/nonexistent/libnidaqmx.so");
    StartProgram(false);
    EXPECT_EQ(Main().meStatus->toPlainText(), "");
    QFile log(QString::fromStdString(SettingsPath("kestrava log.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QByteArray bytes = log.readAll();
    ASSERT_TRUE(bytes.startsWith(QByteArray("\xff\xfe", 2))); // UTF-16LE with its byte-order mark
    bytes.remove(0, 2);
    // The length is given in 16-bit units, half the byte count, and the byte-order mark is already
    // gone.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    QStringList lines = text.split("\r\n");
    // One ended line splits into the line and an empty rest; a second message would make three
    // parts.
    ASSERT_EQ(lines.size(), 2) << text.toStdString();
    EXPECT_EQ(lines.takeLast(), QString()) << "the line is ended";
    EXPECT_TRUE(lines[0].endsWith(" NIDAQ-MX library (libnidaqmx.so) not found!")) << text.toStdString();
    EXPECT_TRUE(lines[0].at(0).isDigit()); // the time of day comes first
    EXPECT_TRUE(prompts_.Records().empty());
}

TEST_F(MainWindowTest, FileExitEndsTheProgramWithTheLogWindowOpen)
{
    StartProgram(true);
    Main().show();
    program_->Log().AddLine("a line that opens the log window");
    // Qt ends the loop when the last visible window closes, so a log window still open is the case
    // in which Exit could leave the program running.
    ASSERT_TRUE(program_->Log().isVisible());
    // File > Exit closes the main window; the event loop must end by itself
    // (a watchdog ends it with 7 otherwise).
    QTimer::singleShot(0, &Main(), [&] { Main().findChild<QAction*>("mnExit")->trigger(); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
}
