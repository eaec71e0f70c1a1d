/*
 * Drives the real message box and file panels without a user. Each dialog call blocks in its own
 * event loop, so a test first queues a helper with a zero timer, then makes the call. The helper
 * runs inside that loop, notes what the dialog shows and closes it, and the blocked call then
 * returns the result to check.
 */
#include "ui/Dialogs.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Presses `key` in the message box once it is up, and notes which button was the default.
struct Answerer {
    QString defaultText;
    QString destructiveText;

    void press(int key)
    {
        // A zero timer fires once an event loop runs, which here is the loop of the box opened by
        // ask. press must therefore be called before ask, and this object must outlive that call.
        QTimer::singleShot(0, [this, key] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            if (QPushButton* button = box->defaultButton())
                defaultText = button->text();
            // Found by object name, so the test sees which button was marked as destructive
            // whatever its text or position.
            if (auto* destructive = box->findChild<QPushButton*>(QStringLiteral("destructive")))
                destructiveText = destructive->text();
            // The key goes to the box and not to a button, so the box's own default and escape
            // handling picks the answer.
            QTest::keyClick(box, Qt::Key(key));
        });
    }
};

Dialogs::Question deleteQuestion()
{
    Dialogs::Question question;
    question.title = QStringLiteral("Clear all download history?");
    question.text = question.title;
    question.buttons = {QStringLiteral("Delete All from History"), QStringLiteral("Cancel")};
    // These three are indexes into buttons: 1 is Cancel, 0 is the deleting button.
    question.cancel = 1;
    question.defaultButton = 1;
    question.destructive = 0;
    return question;
}

} // namespace

TEST(QtDialogs, ReturnAndEscapeKeepWhatADestructiveQuestionWouldDelete)
{
    QWidget window;
    window.show();
    QtDialogs dialogs;
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
        Answerer answerer;
        answerer.press(key);
        // Both keys must give 1, the index of Cancel: Return because it is the default button,
        // Escape because it is the cancel button.
        EXPECT_EQ(dialogs.ask(&window, deleteQuestion()), 1);
        EXPECT_EQ(answerer.defaultText, QStringLiteral("Cancel"));
        EXPECT_EQ(answerer.destructiveText, QStringLiteral("Delete All from History"));
    }
}

namespace {

// The folder the file panel that comes up next shows; the panel is then dismissed.
struct PanelWatch {
    QString folder;
    void dismiss()
    {
        // Queued ahead of the blocking call, like the answer to a message box.
        QTimer::singleShot(0, [this] {
            auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(panel);
            // Read before the reject, while the panel is still the active one.
            folder = panel->directory().absolutePath();
            panel->reject();
        });
    }
};

} // namespace

TEST(QtDialogs, PanelsStartInAFolderThatExists)
{
    testsupport::TempDir dir;
    // Only Movies is created. The path asked for below adds two levels that do not exist, so the
    // search for a starting folder has to climb from new past Ostrel to Movies.
    QDir().mkpath(dir.file(QStringLiteral("Movies")));
    QWidget window;
    window.show();
    QtDialogs dialogs;

    PanelWatch browse;
    browse.dismiss();
    // The panel is dismissed, so the call returns no choice; what counts is the folder noted on
    // the way.
    EXPECT_FALSE(dialogs.chooseFolder(&window, dir.file(QStringLiteral("Movies/Ostrel/new")), QStringLiteral("Save here")));
    EXPECT_EQ(browse.folder, QFileInfo(dir.file(QStringLiteral("Movies"))).absoluteFilePath())
        << "a save folder not made yet starts the chooser in its nearest existing parent";

    PanelWatch import;
    import.dismiss();
    EXPECT_FALSE(dialogs.openFile(&window, {QStringLiteral("Text (*.txt)")}));
    EXPECT_EQ(import.folder, QDir::homePath());

    PanelWatch exporting;
    exporting.dismiss();
    EXPECT_FALSE(dialogs.saveFile(&window, QStringLiteral("Links.txt"), {QStringLiteral("Text (*.txt)")}));
    EXPECT_EQ(exporting.folder, QDir::homePath());
    // An empty path has no parent to climb to and gives the home folder.
    EXPECT_EQ(QtDialogs::nearestFolder(QString()), QDir::homePath());
}
