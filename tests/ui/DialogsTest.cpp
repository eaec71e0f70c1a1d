#include "ui/Dialogs.h"

#include <QApplication>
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
        QTimer::singleShot(0, [this, key] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            if (QPushButton* button = box->defaultButton())
                defaultText = button->text();
            if (auto* destructive = box->findChild<QPushButton*>(QStringLiteral("destructive")))
                destructiveText = destructive->text();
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
        EXPECT_EQ(dialogs.ask(&window, deleteQuestion()), 1);
        EXPECT_EQ(answerer.defaultText, QStringLiteral("Cancel"));
        EXPECT_EQ(answerer.destructiveText, QStringLiteral("Delete All from History"));
    }
}
