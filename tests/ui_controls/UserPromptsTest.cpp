// The prompt seam: the scripted prompts used by tests and the batch mode, and
// the real message boxes and save dialog, answered by a timer as a user would.
#include "gui/QtUserPrompts.h"
#include "gui/ScriptedUserPrompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Kind = ScriptedUserPrompts::PromptKind;

// Queued answers are used up in order, and file names have a queue of their own. One yes and one
// name are queued but two of each are asked for, so the second question gets No and the second
// file prompt an empty name.
TEST(UiControlsPrompts, ScriptedPromptsRecordEverythingAndAnswerNoOnceTheQueueIsDry)
{
    ScriptedUserPrompts prompts;
    std::vector<QString> heard;
    prompts.SetListener([&](const ScriptedUserPrompts::PromptRecord& r) { heard.push_back(r.text); });
    prompts.QueueAnswer(true);
    prompts.QueueFileName("/data/a.tif");

    prompts.ShowMessage("Scan failed");
    EXPECT_TRUE(prompts.AskYesNo("Overwrite?"));
    EXPECT_FALSE(prompts.AskYesNo("Overwrite again?"));
    EXPECT_EQ(prompts.ChooseSaveFile("Save Image", "/data", "b.tif", "*.tif"), "/data/a.tif");
    EXPECT_EQ(prompts.ChooseSaveFile("Save Image", "/data", "c.tif", "*.tif"), QString());

    // One message, two questions and two file prompts make five records, kept in the order of the
    // calls.
    ASSERT_EQ(prompts.Records().size(), 5u);
    EXPECT_EQ(prompts.Messages(), QStringList({"Scan failed"}));
    EXPECT_EQ(prompts.Questions(), QStringList({"Overwrite?", "Overwrite again?"}));
    EXPECT_EQ(prompts.Records()[2].answer, "No");
    // The record holds the folder and name that were proposed, /data/b.tif, and not the queued
    // /data/a.tif that was returned.
    EXPECT_EQ(prompts.Records()[3].proposedFile, "/data/b.tif");
    EXPECT_EQ(prompts.Records()[4].kind, Kind::SaveFile);
    EXPECT_EQ(heard.size(), 5u);
}

// Runs answer on the first modal widget of type W as soon as it is up.
template <typename W>
void AnswerWhenShown(std::function<void(W*)> answer)
{
    // A modal prompt blocks its caller, so the answer has to be arranged before the prompt is
    // opened. The timer then fires inside the event loop that the dialog runs.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        // With no modal widget up, or one of another type, the cast gives null and the timer tries
        // again 10 ms later.
        if (auto* widget = qobject_cast<W*>(QApplication::activeModalWidget())) {
            // Stopping first makes the answer run once only. The timer is deleted later because
            // this code runs from its own signal, and the captured answer is still needed on the
            // next line.
            timer->stop();
            timer->deleteLater();
            answer(widget);
        }
    });
    timer->start(10);
}

TEST(UiControlsPrompts, QtPromptsShowRealBoxesWithTheirTextAndButtons)
{
    QtUserPrompts prompts;
    QString shown;
    AnswerWhenShown<QMessageBox>([&](QMessageBox* box) {
        // The text is copied while the box is up, as it can't be read from the box once the prompt
        // has returned.
        shown = box->text();
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        box->button(QMessageBox::Ok)->click();
    });
    prompts.ShowMessage("Unable to create x");
    EXPECT_EQ(shown, "Unable to create x");

    // Each pass arms a new timer, since one timer answers one box only.
    for (const auto button : {QMessageBox::Yes, QMessageBox::No}) {
        AnswerWhenShown<QMessageBox>([&](QMessageBox* box) {
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
            // No is the default, so pressing Enter by habit does not overwrite anything.
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
            box->button(button)->click();
        });
        EXPECT_EQ(prompts.AskYesNo("Overwrite?"), button == QMessageBox::Yes);
    }
}

TEST(UiControlsPrompts, QtReplaceQuestionDefaultsToYesAndOffersSaveFirst)
{
    QtUserPrompts prompts;
    using Answer = UserPrompts::ReplaceAnswer;
    // Each case pairs the button to click with the answer expected from it. The Save first button
    // has no standard role, so it is listed as NoButton.
    const struct {
        const char* button; // null: the one that is not a standard button
        QMessageBox::StandardButton standard;
        Answer answer;
    } cases[] = {{"Yes", QMessageBox::Yes, Answer::Replace},
                 {"Save first", QMessageBox::NoButton, Answer::SaveFirst},
                 {"Cancel", QMessageBox::Cancel, Answer::Cancel}};
    for (const auto& entry : cases) {
        AnswerWhenShown<QMessageBox>([&](QMessageBox* box) {
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes)) << "Enter goes on";
            ASSERT_EQ(box->buttons().size(), 3);
            for (QAbstractButton* button : box->buttons()) {
                // For a button that was added with its own text, standardButton returns NoButton,
                // which is how the Save first case finds its button.
                if (box->standardButton(button) != entry.standard) continue;
                if (entry.standard == QMessageBox::NoButton) {
                    EXPECT_EQ(button->text(), entry.button);
                }
                button->click();
                return;
            }
            // Reached only when no button matched. Cancel is clicked so that the blocked prompt
            // returns and the test fails instead of hanging.
            ADD_FAILURE() << "no button " << entry.button;
            box->button(QMessageBox::Cancel)->click();
        });
        EXPECT_EQ(prompts.AskReplaceOrSaveFirst("Current Image not saved! Do you want to overwrite image?"),
                  entry.answer)
            << entry.button;
    }
}

TEST(UiControlsPrompts, QtSaveDialogOffersTheProposedFileAndReturnsTheChoiceOrNothing)
{
    QtUserPrompts prompts;
    QTemporaryDir folder;
    QString offered;
    AnswerWhenShown<QFileDialog>([&](QFileDialog* dialog) {
        // Taking the entry with value(0) gives an empty string if nothing is selected, so the
        // comparison below fails without an out-of-range access.
        offered = dialog->selectedFiles().value(0);
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
        // QFileDialog makes accept protected, while it is public in QDialog. The call through the
        // base is virtual and still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept(); // as the Save button does
    });
    EXPECT_EQ(prompts.ChooseSaveFile("Save Image", folder.path(), "cells.tif", "TIFF (*.tif)"),
              folder.filePath("cells.tif"));
    EXPECT_EQ(offered, folder.filePath("cells.tif"));

    // Dismissing the dialog has to give an empty name, although a file was proposed.
    AnswerWhenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(prompts.ChooseSaveFile("Save Image", folder.path(), "cells.tif", "TIFF (*.tif)"), QString());
}

TEST(UiControlsPrompts, QtSaveDialogGivesATypedNameTheChosenFileType)
{
    QtUserPrompts prompts;
    QTemporaryDir folder;
    const QString filters = "TIFF files (*.tif);;OME-Zarr stores (*.ome.zarr);;All files (*)";
    // The proposed name is cells.tif throughout, so each result comes from the typed text and the
    // chosen filter. For stack1 with the OME-Zarr filter the whole double suffix is added, giving
    // stack1.ome.zarr; the All files filter has no suffix to add.
    const struct {
        const char* typed;
        const char* filter;
        const char* returned;
    } cases[] = {
        {"stack1", "OME-Zarr stores (*.ome.zarr)", "stack1.ome.zarr"},
        {"stack1", "TIFF files (*.tif)", "stack1.tif"},
        {"stack1.tif", "OME-Zarr stores (*.ome.zarr)", "stack1.tif"}, // a type typed is the user's
        {"stack1", "All files (*)", "stack1"},
    };
    for (const auto& entry : cases) {
        AnswerWhenShown<QFileDialog>([&](QFileDialog* dialog) {
            dialog->selectNameFilter(entry.filter);
            // This is the object name of the name field in Qt's own dialog; a native system dialog
            // has no such child widget to find.
            auto* typedName = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(typedName, nullptr);
            typedName->setText(entry.typed); // as typed, after the type was chosen
            static_cast<QDialog*>(dialog)->accept();
        });
        // Both sides become std::string so that a failure prints readable paths.
        EXPECT_EQ(prompts.ChooseSaveFile("Save Image", folder.path(), "cells.tif", filters).toStdString(),
                  folder.filePath(entry.returned).toStdString())
            << entry.typed << " with " << entry.filter;
    }
}

} // namespace
