/*
 * Shows each prompt as a modal dialog and returns once the user has closed it.
 */
#include "gui/QtUserPrompts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace {

QString Title() { return QApplication::applicationDisplayName(); }

} // namespace

void QtUserPrompts::ShowMessage(const QString& text)
{
    QMessageBox::information(QApplication::activeWindow(), Title(), text, QMessageBox::Ok);
}

bool QtUserPrompts::AskYesNo(const QString& text)
{
    // Anything but Yes counts as No, including closing the box.
    return QMessageBox::warning(QApplication::activeWindow(), Title(), text, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
}

QString QtUserPrompts::ChooseSaveFile(const QString& caption, const QString& folder, const QString& proposedName,
                                      const QString& filter)
{
    // The dialog takes the last part of this path as the preselected file name. It returns an
    // empty string on cancel, which the caller must expect.
    const QString start = folder.isEmpty() ? proposedName : QDir(folder).filePath(proposedName);
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), caption, start, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}
