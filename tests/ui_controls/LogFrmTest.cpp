// The log window and its file, with the error box answered by scripted prompts.
#include "gui/LogUnit.h"
#include "gui/ScriptedUserPrompts.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The log window is built from the prompts, so they are declared before it and destroyed after it.
// Each test gets its own temporary folder, which keeps log files apart.
class UiControlsLogWindow : public ::testing::Test {
protected:
    QTemporaryDir folder;
    ScriptedUserPrompts prompts;
    TLogFrm log{prompts};

    void SetUp() override { log.LogFileName = folder.filePath("kestrava log.txt"); }

    // A file that can't be opened reads as empty, the same as one that exists without content. A
    // test that needs the difference has to check for existence as well.
    QByteArray FileBytes() const
    {
        QFile file(log.LogFileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(UiControlsLogWindow, EveryLineIsStampedAndTheFileRewrittenAsWholeUtf16Lines)
{
    EXPECT_FALSE(log.isVisible());
    log.AddLine("NIDAQ-MX library (libnidaqmx.so) not found!");
    EXPECT_TRUE(log.isVisible());
    log.AddLine(QStringLiteral("Größe 5 µm"));

    // A byte-order mark, whole characters, every line ended.
    const QByteArray bytes = FileBytes();
    // UTF-16 takes two bytes per code unit, so an odd size would mean a character was cut in half.
    ASSERT_EQ(bytes.size() % 2, 0);
    EXPECT_TRUE(bytes.startsWith(QByteArray("\xff\xfe", 2)));
    // The array length is given because the literal contains zero bytes, at which a plain C string
    // would end.
    EXPECT_TRUE(bytes.endsWith(QByteArray("\r\0\n\0", 4)));
    QStringDecoder fromUtf16(QStringConverter::Utf16LE);
    const QString text = fromUtf16(bytes.mid(2));
    EXPECT_FALSE(fromUtf16.hasError());
    QStringList lines = text.split(QStringLiteral("\r\n"));
    // Two lines, each with its own ending, split into three parts; the last is empty and is taken
    // off before the lines are compared.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.takeLast(), QString());
    const QRegularExpression stamped(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d (.*)$"));
    EXPECT_EQ(stamped.match(lines[0]).captured(1), QStringLiteral("NIDAQ-MX library (libnidaqmx.so) not found!"));
    EXPECT_EQ(stamped.match(lines[1]).captured(1), QStringLiteral("Größe 5 µm"));
    // Comparing whole lines, time stamps included, shows that window and file carry the same stamp
    // for each entry.
    EXPECT_EQ(log.meLog->toPlainText(), lines.join('\n'));
    EXPECT_EQ(log.meLog->textCursor().position(), log.meLog->toPlainText().size());
    EXPECT_TRUE(prompts.Records().empty());
}

TEST_F(UiControlsLogWindow, AFileThatCannotBeCreatedIsReportedForEveryLineAndTheLinesStay)
{
    // Its folder's name is taken by a file.
    QFile blocker(folder.filePath("not a folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    log.LogFileName = folder.filePath("not a folder/kestrava log.txt");
    log.AddLine("first");
    log.AddLine("second");
    const QString message = "Unable to create " + log.LogFileName;
    EXPECT_EQ(prompts.Messages(), QStringList({message, message}));
    // Two lines in the window have one newline between them, so both entries were kept although
    // neither could be saved.
    EXPECT_EQ(log.meLog->toPlainText().count('\n'), 1);

    // With the blocking file gone, the next line can create the folder under that name.
    ASSERT_TRUE(blocker.remove());
    log.AddLine("third");
    EXPECT_EQ(prompts.Messages().size(), 2);
    // Three line endings after a single successful save show that the file is written from the
    // whole log, so the two lines that failed earlier reach it too.
    EXPECT_EQ(FileBytes().count(QByteArray("\r\0\n\0", 4)), 3);
}

TEST_F(UiControlsLogWindow, AFirstLineInANewSettingsFolderMakesTheFolder)
{
    log.LogFileName = folder.filePath("new/settings/kestrava log.txt");
    log.AddLine("first");
    EXPECT_TRUE(prompts.Messages().isEmpty()) << prompts.Messages().join(" | ").toStdString();
    EXPECT_TRUE(FileBytes().endsWith(QByteArray("\r\0\n\0", 4)));
}

TEST_F(UiControlsLogWindow, EmptyLogLeavesAnEmptyFileAndTheDefaultNameLivesInTheSettingsFolder)
{
    // Saving an empty log succeeds and writes no bytes at all, not even the byte-order mark.
    EXPECT_TRUE(log.SaveLogFile());
    EXPECT_TRUE(QFile::exists(log.LogFileName));
    EXPECT_TRUE(FileBytes().isEmpty());
    EXPECT_EQ(log.windowTitle(), QStringLiteral("Log"));
    qputenv("KESTRAVA_SETTINGS_DIR", folder.path().toLocal8Bit());
    EXPECT_EQ(DefaultLogFileName(), folder.filePath("kestrava log.txt"));
}

} // namespace
