// A row of exclusive choices as the keyboard walks it: one Tab stop, on the chosen one, and the
// arrows choose from there, whichever way the choice was last made.
#include "ui/Controls.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct ChoiceRow {
    QWidget window;
    QLineEdit* before = new QLineEdit(&window);
    QWidget* row = new QWidget(&window);
    QList<QPushButton*> choices;
    QLineEdit* after = nullptr;

    ChoiceRow()
    {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(before);
        column->addWidget(row);
        auto* line = new QHBoxLayout(row);
        for (int n = 1; n <= 5; ++n) {
            auto* choice = new QPushButton(QString::number(n), row);
            choice->setCheckable(true);
            choice->setAutoExclusive(true);
            choice->setFocusPolicy(Qt::TabFocus);
            // As the views do: what is chosen is shown through setChoiceChecked.
            QObject::connect(choice, &QAbstractButton::clicked, row, [choice] { setChoiceChecked(choice, true); });
            line->addWidget(choice);
            choices.append(choice);
        }
        // Made last, so it is last in the focus chain too.
        after = new QLineEdit(&window);
        column->addWidget(after);
        window.show();
        QApplication::setActiveWindow(&window);
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    // Shows choice `index` as chosen, then enters the row with Tab from the field before it.
    void tabInWithChosen(int index)
    {
        setChoiceChecked(choices.at(index), true);
        before->setFocus(Qt::OtherFocusReason);
        key(Qt::Key_Tab);
    }
    QString chosen() const
    {
        for (QPushButton* choice : choices)
            if (choice->isChecked())
                return choice->text();
        return {};
    }
    QString focused() const
    {
        auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
        return button ? button->text() : QString();
    }
};

} // namespace

TEST(ChoiceRow, TabEntersAtTheChoiceAndTheArrowsChooseFromIt)
{
    ChoiceRow r;
    r.tabInWithChosen(1);
    EXPECT_EQ(r.focused(), QStringLiteral("2"));
    r.key(Qt::Key_Right);
    EXPECT_EQ(r.chosen(), QStringLiteral("3")) << "the first arrow chose nothing";
    EXPECT_EQ(r.focused(), QStringLiteral("3"));
    r.key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), r.after) << "one Tab stop for the row";

    // Chosen by the program (a stored value shown) while the keyboard was elsewhere.
    setChoiceChecked(r.choices.at(4), true);
    r.key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(r.focused(), QStringLiteral("5"));
    r.key(Qt::Key_Left);
    EXPECT_EQ(r.chosen(), QStringLiteral("4"));
}

TEST(ChoiceRow, AClickWhileTheKeyboardIsInTheRowTakesItAlong)
{
    ChoiceRow r;
    r.tabInWithChosen(0);
    ASSERT_EQ(r.focused(), QStringLiteral("1"));
    QTest::mouseClick(r.choices.at(3), Qt::LeftButton);
    EXPECT_EQ(r.chosen(), QStringLiteral("4"));
    EXPECT_EQ(r.focused(), QStringLiteral("4"));
    r.key(Qt::Key_Left);
    EXPECT_EQ(r.chosen(), QStringLiteral("3"));
}
