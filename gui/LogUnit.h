// The log window: time-stamped message lines (such as the acquisition
// layer's report of a missing library), each kept at once in the log file.
#pragma once

#include <QString>
#include <QWidget>

class QPlainTextEdit;
class UserPrompts;

// "kestrava log.txt" in the settings folder (KESTRAVA_SETTINGS_DIR, else
// Kestrava in the user's documents folder).
QString DefaultLogFileName();

// The time of day as the locale writes it, without a time zone.
QString LogTimeStamp();

class TLogFrm : public QWidget {
    Q_OBJECT

public:
    // Created hidden; the first added line brings it up.
    // A log file that cannot be written is told through `prompts`.
    explicit TLogFrm(UserPrompts& prompts, QWidget* parent = nullptr);

    // Appends the time of day, a blank and the text as one line, then
    // rewrites the log file.
    void AddLine(const QString& text);
    // Rewrites the log file from the lines shown (UTF-16LE with a byte-order
    // mark, each line ended by CR LF); on failure tells the user and returns
    // false (the lines stay, the next line tries again).
    bool SaveLogFile();

    QPlainTextEdit* meLog = nullptr;
    QString LogFileName = DefaultLogFileName();

private:
    UserPrompts& prompts_;
};
