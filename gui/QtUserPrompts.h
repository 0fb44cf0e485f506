// The prompts of the interactive program: Qt message boxes and the save-file
// dialog, parented to the active window.
#pragma once

#include "gui/UserPrompts.h"

class QtUserPrompts : public UserPrompts {
public:
    void ShowMessage(const QString& text) override;
    // Yes and No; No is the default button, so a stray Enter does not
    // overwrite anything.
    bool AskYesNo(const QString& text) override;
    // The program asks its own overwrite questions, so the dialog does not.
    QString ChooseSaveFile(const QString& caption, const QString& folder, const QString& proposedName,
                           const QString& filter) override;
    QString ChosenFileType() const override { return chosenFilter_; }
    QString ChooseOpenFile(const QString& caption, const QString& folder, const QString& filter) override;
    // "Yes" (the default button), "Save first" and "Cancel".
    ReplaceAnswer AskReplaceOrSaveFirst(const QString& text) override;

private:
    QString chosenFilter_;
};
