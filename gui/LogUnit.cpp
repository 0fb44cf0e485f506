#include "gui/LogUnit.h"

#include "gui/UserPrompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTime>
#include <QVBoxLayout>

QString DefaultLogFileName()
{
    QString folder = qEnvironmentVariable("KESTRAVA_SETTINGS_DIR");
    if (folder.isEmpty())
        folder = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath("Kestrava");
    return QDir(folder).filePath(QStringLiteral("kestrava log.txt"));
}

QString LogTimeStamp()
{
    // The locale's long time format names the time zone ("t"); a log line
    // only wants the time of day. Quoted literal text is kept as it is.
    const QString format = QLocale().timeFormat(QLocale::LongFormat);
    QString withoutZone;
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'') quoted = !quoted;
        if (quoted || c != u't') withoutZone.append(c);
    }
    return QLocale().toString(QTime::currentTime(), withoutZone.simplified());
}

TLogFrm::TLogFrm(UserPrompts& prompts, QWidget* parent) : QWidget(parent, Qt::Window), prompts_(prompts)
{
    setObjectName(QStringLiteral("LogFrm"));
    setWindowTitle(QStringLiteral("Log"));
    resize(680, 216);
    // Brought up by a line it is given, it leaves the keyboard where it was
    // (Escape still stops a scan); View > Log Window brings it to the front.
    setAttribute(Qt::WA_ShowWithoutActivating);
    meLog = new QPlainTextEdit(this);
    meLog->setObjectName(QStringLiteral("meLog"));
    meLog->setReadOnly(true);
    meLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 0, 0);
    layout->addWidget(meLog);
}

void TLogFrm::AddLine(const QString& text)
{
    meLog->appendPlainText(LogTimeStamp() + QLatin1Char(' ') + text);
    if (!isVisible()) show();
    SaveLogFile();
}

bool TLogFrm::SaveLogFile()
{
    // The whole log as UTF-16LE text any editor reads: a byte-order mark, then
    // every line ended by CR LF. It is written aside and renamed into place,
    // so the file on disk is never half a log. A first start in a new
    // settings folder makes the folder first.
    QDir().mkpath(QFileInfo(LogFileName).absolutePath());
    QSaveFile file(LogFileName);
    if (!file.open(QIODevice::WriteOnly)) {
        prompts_.ShowMessage(QStringLiteral("Unable to create ") + LogFileName);
        return false;
    }
    QString text = meLog->toPlainText();
    if (!text.isEmpty()) text = text.replace(QLatin1Char('\n'), QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    QStringEncoder toUtf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray bytes = text.isEmpty() ? QByteArray() : QByteArray(toUtf16(text));
    const bool written = file.write(bytes) == bytes.size() && file.commit();
    meLog->moveCursor(QTextCursor::End);
    meLog->ensureCursorVisible();
    if (!written) prompts_.ShowMessage(QStringLiteral("Unable to write ") + LogFileName);
    return written;
}
