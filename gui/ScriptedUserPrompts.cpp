/*
 * Each prompt takes its answer from the front of a queue, then stores question and answer together
 * as one record. The queue moves on before the record is made, and a listener hears the record
 * before the caller has its answer. Save and open choices share the queue of names, so their order
 * of asking decides who gets which.
 */
#include "gui/ScriptedUserPrompts.h"

#include <QDir>

void ScriptedUserPrompts::ShowMessage(const QString& text)
{
    Record({PromptKind::Message, text, QString(), QString()});
}

bool ScriptedUserPrompts::AskYesNo(const QString& text)
{
    bool yes = false;
    if (!answers_.empty()) {
        yes = answers_.front();
        answers_.pop_front();
    }
    Record({PromptKind::Question, text, yes ? QStringLiteral("Yes") : QStringLiteral("No"), QString()});
    return yes;
}

UserPrompts::ReplaceAnswer ScriptedUserPrompts::AskReplaceOrSaveFirst(const QString& text)
{
    // Unless armed, the base class asks; once used, the flag drops, and queued Yes/No answers stay
    // untouched.
    if (!saveFirst_) return UserPrompts::AskReplaceOrSaveFirst(text);
    saveFirst_ = false;
    Record({PromptKind::Question, text, QStringLiteral("Save first"), QString()});
    return ReplaceAnswer::SaveFirst;
}

QString ScriptedUserPrompts::ChooseSaveFile(const QString& caption, const QString& folder, const QString& proposedName,
                                            const QString&)
{
    QString fileName;
    if (!fileNames_.empty()) {
        fileName = fileNames_.front();
        fileNames_.pop_front();
    }
    // Cleared first, or a choice without a queued type would report the previous one's.
    chosenType_.clear();
    if (!fileTypes_.empty()) {
        chosenType_ = fileTypes_.front();
        fileTypes_.pop_front();
    }
    const QString proposed = folder.isEmpty() ? proposedName : QDir(folder).filePath(proposedName);
    Record({PromptKind::SaveFile, caption, fileName, proposed});
    return fileName;
}

QString ScriptedUserPrompts::ChooseOpenFile(const QString& caption, const QString& folder, const QString&)
{
    QString fileName;
    if (!fileNames_.empty()) {
        fileName = fileNames_.front();
        fileNames_.pop_front();
    }
    Record({PromptKind::OpenFile, caption, fileName, folder});
    return fileName;
}

QStringList ScriptedUserPrompts::Texts(PromptKind kind) const
{
    QStringList texts;
    for (const auto& record : records_)
        if (record.kind == kind) texts << record.text;
    return texts;
}

void ScriptedUserPrompts::Record(PromptRecord record)
{
    records_.push_back(std::move(record));
    // The reference points into records_ and holds only until that vector changes.
    if (listener_) listener_(records_.back());
}
