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

class UiControlsLogWindow : public ::testing::Test {
protected:
    QTemporaryDir folder;
    ScriptedUserPrompts prompts;
    ScopedPrompts installed{prompts};
    TLogFrm log;

    void SetUp() override { log.LogFileName = folder.filePath("kestrava log.txt"); }

    QByteArray FileBytes() const
    {
        QFile file(log.LogFileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(UiControlsLogWindow, EveryLineIsStampedAndTheFileRewrittenAsUtf16WithOneZeroByte)
{
    EXPECT_FALSE(log.isVisible());
    log.AddLine("NIDAQ-MX library (libnidaqmx.so) not found!");
    EXPECT_TRUE(log.isVisible());
    log.AddLine(QStringLiteral("Größe 5 µm"));

    const QByteArray bytes = FileBytes();
    ASSERT_EQ(bytes.size() % 2, 1);
    EXPECT_EQ(bytes.back(), '\0');
    QStringDecoder fromUtf16(QStringConverter::Utf16LE);
    const QString text = fromUtf16(bytes.chopped(1));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 2);
    const QRegularExpression stamped(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d (.*)$"));
    EXPECT_EQ(stamped.match(lines[0]).captured(1), QStringLiteral("NIDAQ-MX library (libnidaqmx.so) not found!"));
    EXPECT_EQ(stamped.match(lines[1]).captured(1), QStringLiteral("Größe 5 µm"));
    EXPECT_EQ(log.meLog->toPlainText(), lines.join('\n'));
    EXPECT_EQ(log.meLog->textCursor().position(), log.meLog->toPlainText().size());
    EXPECT_TRUE(prompts.Records().empty());
}

TEST_F(UiControlsLogWindow, AFileThatCannotBeCreatedIsReportedForEveryLineAndTheLinesStay)
{
    log.LogFileName = folder.filePath("missing folder/kestrava log.txt");
    log.AddLine("first");
    log.AddLine("second");
    const QString message = "Unable to create " + log.LogFileName;
    EXPECT_EQ(prompts.Messages(), QStringList({message, message}));
    EXPECT_EQ(log.meLog->toPlainText().count('\n'), 1);

    QDir(folder.path()).mkdir("missing folder");
    log.AddLine("third");
    EXPECT_EQ(prompts.Messages().size(), 2);
    EXPECT_EQ(FileBytes().count(QByteArray("\r\0\n\0", 4)), 2);
}

TEST_F(UiControlsLogWindow, EmptyLogLeavesAnEmptyFileAndTheDefaultNameLivesInTheSettingsFolder)
{
    EXPECT_TRUE(log.SaveLogFile());
    EXPECT_TRUE(QFile::exists(log.LogFileName));
    EXPECT_TRUE(FileBytes().isEmpty());
    EXPECT_EQ(log.windowTitle(), QStringLiteral("Log"));
    qputenv("KESTRAVA_SETTINGS_DIR", folder.path().toLocal8Bit());
    EXPECT_EQ(DefaultLogFileName(), folder.filePath("kestrava log.txt"));
}

} // namespace
