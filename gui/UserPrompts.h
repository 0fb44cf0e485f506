// Every message box, Yes/No question and save-file choice of the program goes
// through this interface, so tests and the batch mode can answer without a
// modal box ever blocking them. The program's composition root makes one and
// hands it to every window that asks or tells the user something.
#pragma once

#include <QString>

class UserPrompts {
public:
    virtual ~UserPrompts() = default;
    virtual void ShowMessage(const QString& text) = 0; // modal information/error box, OK only
    virtual bool AskYesNo(const QString& text) = 0;    // warning box, Yes/No; true = Yes
    virtual QString ChooseSaveFile(const QString& caption, const QString& folder, const QString& proposedName,
                                   const QString& filter) = 0; // empty = cancelled
    // The file type (one of the filter's entries) chosen in the last save
    // dialog; empty when none was, or the prompts cannot say.
    virtual QString ChosenFileType() const { return {}; }
    // A file to read (a plan); empty = cancelled.
    virtual QString ChooseOpenFile(const QString& caption, const QString& folder, const QString& filter) = 0;

    // Whether to replace something not yet saved: Yes (the default, the usual
    // wish), "Save first", or Cancel. Without a box of its own, a Yes/No question.
    enum class ReplaceAnswer { Replace, SaveFirst, Cancel };
    virtual ReplaceAnswer AskReplaceOrSaveFirst(const QString& text)
    {
        return AskYesNo(text) ? ReplaceAnswer::Replace : ReplaceAnswer::Cancel;
    }
};
