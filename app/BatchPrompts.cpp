/*
 * Answers prompts without a user, echoing messages and yes/no questions to standard error and
 * keeping the last message for a failure report.
 */
#include "app/BatchPrompts.h"

#include <cstdio>

namespace {
// AskYesNo compares the whole text, so this must equal the question as asked; any other wording is
// answered by overwriteFiles_.
const QString UnsavedImageQuestion = QStringLiteral("Current Image not saved! Do you want to overwrite image?");

void WriteLine(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}
} // namespace

BatchPrompts::BatchPrompts(QString outputFile, bool overwriteFiles)
    : outputFile_(std::move(outputFile)), overwriteFiles_(overwriteFiles)
{
}

void BatchPrompts::ShowMessage(const QString& text)
{
    lastMessage_ = text;
    WriteLine(text);
}

bool BatchPrompts::AskYesNo(const QString& text)
{
    const bool yes = text == UnsavedImageQuestion || overwriteFiles_;
    WriteLine(text + (yes ? " yes" : " no"));
    return yes;
}

QString BatchPrompts::ChooseSaveFile(const QString&, const QString&, const QString&, const QString&)
{
    return outputFile_;
}
