// Prompts that never block: every message, question and file choice is
// recorded, and answered from queues of scripted answers (No and an empty
// file name, that is cancel, once a queue runs dry). Tests hand it to the
// program in place of the message boxes; the batch mode builds on it.
#pragma once

#include "gui/UserPrompts.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

class ScriptedUserPrompts : public UserPrompts {
public:
    enum class PromptKind { Message, Question, SaveFile, OpenFile };

    struct PromptRecord {
        PromptKind kind;
        QString text;         // the message, the question or the dialog caption
        QString answer;       // "Yes"/"No" for questions, the file name for a choice
        QString proposedFile; // for a choice: the folder and name offered
    };

    void ShowMessage(const QString& text) override;
    bool AskYesNo(const QString& text) override;
    QString ChooseSaveFile(const QString& caption, const QString& folder, const QString& proposedName,
                           const QString& filter) override;
    // Answered from the same queue of file names as the save choices.
    QString ChooseOpenFile(const QString& caption, const QString& folder, const QString& filter) override;

    void QueueAnswer(bool yes) { answers_.push_back(yes); }
    // The next replace question is answered "Save first" (otherwise as a Yes/No one).
    void QueueSaveFirst() { saveFirst_ = true; }
    ReplaceAnswer AskReplaceOrSaveFirst(const QString& text) override;
    void QueueFileName(const QString& fileName) { fileNames_.push_back(fileName); }
    // The file type the next file choice is made with (empty: none said).
    void QueueFileType(const QString& filter) { fileTypes_.push_back(filter); }
    QString ChosenFileType() const override { return chosenType_; }

    // Called with every record as it is made (the batch mode echoes them).
    void SetListener(std::function<void(const PromptRecord&)> listener) { listener_ = std::move(listener); }

    const std::vector<PromptRecord>& Records() const { return records_; }
    QStringList Texts(PromptKind kind) const;
    QStringList Messages() const { return Texts(PromptKind::Message); }
    QStringList Questions() const { return Texts(PromptKind::Question); }
    void ClearRecords() { records_.clear(); }

private:
    void Record(PromptRecord record);

    std::deque<bool> answers_;
    bool saveFirst_ = false;
    std::deque<QString> fileNames_;
    std::deque<QString> fileTypes_;
    QString chosenType_;
    std::vector<PromptRecord> records_;
    std::function<void(const PromptRecord&)> listener_;
};
