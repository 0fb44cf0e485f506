// The answers of the batch mode: messages go to standard error, the question
// about overwriting an unsaved image is answered yes, questions about
// overwriting files yes only when the user allowed it, and the file choice is
// the file named on the command line.
#pragma once

#include <QString>

#include "ui/UserPrompts.h"

class BatchPrompts : public UserPrompts {
public:
    BatchPrompts(QString outputFile, bool overwriteFiles);
    void ShowMessage(const QString& text) override;
    bool AskYesNo(const QString& text) override;
    QString ChooseSaveFile(const QString& caption, const QString& folder, const QString& proposedName,
                           const QString& filter) override;
    // The last message shown, for the reason of a failure.
    const QString& LastMessage() const { return lastMessage_; }

private:
    QString outputFile_;
    bool overwriteFiles_;
    QString lastMessage_;
};
