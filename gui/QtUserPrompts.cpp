/*
 * Asks the user through Qt's modal dialogs, each one blocking until it is answered and placed over
 * whichever window is active. ChooseSaveFile also remembers the filter picked, which
 * ChosenFileType reports until the next save dialog.
 */
#include "gui/QtUserPrompts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "gui/SaveFileType.h"

namespace {

QString Title() { return QApplication::applicationDisplayName(); }

} // namespace

void QtUserPrompts::ShowMessage(const QString& text)
{
    QMessageBox::information(QApplication::activeWindow(), Title(), text, QMessageBox::Ok);
}

// Closing the box or pressing Escape counts as No, since only Yes gives true.
bool QtUserPrompts::AskYesNo(const QString& text)
{
    return QMessageBox::warning(QApplication::activeWindow(), Title(), text, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
}

UserPrompts::ReplaceAnswer QtUserPrompts::AskReplaceOrSaveFirst(const QString& text)
{
    QMessageBox box(QMessageBox::Question, Title(), text, QMessageBox::NoButton, QApplication::activeWindow());
    QPushButton* yes = box.addButton(QMessageBox::Yes);
    QPushButton* saveFirst = box.addButton(QStringLiteral("Save first"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(yes);
    box.exec();
    // The clicked button is compared, as the number exec returns is no use for a button with its
    // own caption. Cancel, Escape and closing the box all fall through to the last line.
    if (box.clickedButton() == yes) return ReplaceAnswer::Replace;
    if (box.clickedButton() == saveFirst) return ReplaceAnswer::SaveFirst;
    return ReplaceAnswer::Cancel;
}

QString QtUserPrompts::ChooseOpenFile(const QString& caption, const QString& folder, const QString& filter)
{
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), caption, folder, filter);
}

QString QtUserPrompts::ChooseSaveFile(const QString& caption, const QString& folder, const QString& proposedName,
                                      const QString& filter)
{
    // Folder "/data" and name "plan.ome.zarr" start the dialog at "/data/plan.ome.zarr"; without a
    // folder it gets the bare name.
    const QString start = folder.isEmpty() ? proposedName : QDir(folder).filePath(proposedName);
    QString chosenFilter;
    const QString chosen = QFileDialog::getSaveFileName(QApplication::activeWindow(), caption, start, filter,
                                                        &chosenFilter, QFileDialog::DontConfirmOverwrite);
    // A cancelled dialog forgets the filter, so an older choice is not taken for this one.
    chosenFilter_ = chosen.isEmpty() ? QString() : chosenFilter;
    // A name typed without a type takes the one chosen in the dialog.
    return WithChosenFileType(chosen, chosenFilter, filter);
}
