// A settings folder that cannot be written. Tests run as root in CI, where
// permissions stop nothing, so the faults are made in ways that stop root too: a
// regular file where a folder of the path should be, and a file-size limit.
#include "tests/app_faults_io/FileSizeLimit.h"
#include "tests/app_mainwindow/MainWindowFixture.h"
#include "tests/app_mainwindow/ProgramProcess.h"

#include <QDir>
#include <QFile>

#include "gui/MainUnit.h"
#include "gui/ValidatedEdit.h"

namespace {

TEST_F(MainWindowTest, SettingsFolderUnderARegularFileIsReportedAndClosingStillCompletes)
{
    const QString blocker = settingsFolder_.path() + "/blocker";
    ASSERT_TRUE(QFile(blocker).open(QIODevice::WriteOnly));
    const QString folder = blocker + "/Kestrava";
    setenv("KESTRAVA_SETTINGS_DIR", folder.toLocal8Bit().constData(), 1);
    StartProgram(true);
    EXPECT_EQ(prompts_.Messages().filter("Unable to create settings folder" + folder).size(), 1)
        << prompts_.Messages().join('\n').toStdString();

    // The raw section file lives there too: a scan goes on and says so once.
    Click("bScanImage");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(prompts_.Messages().filter("raw image file").size(), 1) << prompts_.Messages().join('\n').toStdString();
    EXPECT_EQ(Main().NumZSectionsAvailable, 0) << "nothing was kept, so nothing can be paged to or exported";

    prompts_.ClearRecords();
    program_.reset(); // closing: the save fails, is logged and shown, and closing ends
    EXPECT_EQ(prompts_.Messages().filter("Settings not saved").size(), 1)
        << prompts_.Messages().join('\n').toStdString();
    // The log line that carries it cannot reach its file either; that is said too.
    EXPECT_FALSE(prompts_.Messages().filter("kestrava log.txt").isEmpty());
    EXPECT_EQ(QDir(settingsFolder_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"blocker"});
}

TEST_F(MainWindowTest, SettingsSaveOnAFullDiskKeepsThePreviousFileWhole)
{
    StartProgram(true);
    Main().edNumZSections->SetValue(7);
    program_.reset();
    const QString settings = QString::fromStdString(SettingsPath("kestrava settings.xml"));
    const QByteArray previous = FileContents(settings);
    ASSERT_TRUE(previous.contains("<NUMZSECTIONS>7</NUMZSECTIONS>"));

    StartProgram(true);
    Main().edNumZSections->SetValue(9);
    prompts_.ClearRecords();
    {
        FileSizeLimit full(64);
        program_.reset();
    }
    EXPECT_EQ(prompts_.Messages().filter("Settings not saved").size(), 1)
        << prompts_.Messages().join('\n').toStdString();
    EXPECT_EQ(FileContents(settings), previous);
    // No half-written temporary file is left beside it.
    EXPECT_EQ(QDir(settingsFolder_.path()).entryList(QDir::Hidden | QDir::Files).filter(".tmp").size(), 0);
}

} // namespace
