// The settings sheet and the walkthrough as assistive tools see and drive them: the actions
// they call (Toggle is QAbstractButton::toggle(), no click), the roles, states and labels
// they read.
#include "settings/SettingsFixture.h"

#include "library/HistoryFile.h"
#include "support/ui/Accessibility.h"

#include <QAccessible>
#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The interface belongs to Qt's accessibility cache, so callers must not delete it. They also
// dereference it unchecked, so pass only live widgets.
QAccessibleInterface* accessible(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// Names come back in the order of `buttons`, with no early stop at the first checked one.
// Comparing the result with a one-element list therefore proves both that the right button is
// checked and that no other is.
QStringList checkedNames(const QList<QAbstractButton*>& buttons)
{
    QStringList names;
    for (QAbstractButton* button : buttons)
        if (accessible(button)->state().checked)
            names.append(accessible(button)->text(QAccessible::Name));
    return names;
}

// Without a row the list is empty, so a caller has to check the size before it indexes.
QList<QAbstractButton*> parallelButtons(PreferencesView* view)
{
    // Found by object name, not by caption: renaming the row's object breaks this lookup.
    QWidget* row = view->findChild<QWidget*>(QStringLiteral("parallel"));
    return row ? row->findChildren<QAbstractButton*>() : QList<QAbstractButton*>();
}

} // namespace

TEST(SettingsAccessibility, ASwitchShowingAChangeMadeElsewhereWritesNothing)
{
    SettingsFixture f(startedSession());
    PreferencesView* view = f.open(QStringLiteral("Advanced"));
    SwitchRow* awake = switchRow(view, QStringLiteral("Prevent idle sleep until downloads finish"));
    ASSERT_TRUE(awake);
    int heard = 0;
    // The signal is counted because a listener that saves preferences would hang on it; a silent
    // `setChecked` leaves the count at 0.
    QObject::connect(awake, &SwitchRow::toggled, awake, [&heard] { ++heard; });
    awake->setChecked(true);
    EXPECT_EQ(heard, 0);
    // The switch now shows on while the stored preference is still off, so the display alone
    // moved.
    EXPECT_FALSE(f.library->preferences().awake);
}

TEST(SettingsAccessibility, SidebarRowsAreOneChoiceThatToggleAndClickPickAlike)
{
    SettingsFixture f(startedSession());
    PreferencesView* view = f.open(QStringLiteral("General"));
    ASSERT_TRUE(view);
    const QList<QAbstractButton*>& rows = view->sidebarRows();
    for (QAbstractButton* row : rows)
        EXPECT_EQ(accessible(row)->role(), QAccessible::RadioButton) << row->text().toStdString();

    struct Step {
        const char* name;
        // Index into `sidebarRows()`: 0 is General, 1 Advanced, 2 Connection, 3 Notifications.
        // Reordering the sidebar means changing these numbers.
        int row;
        // true: Toggle as an assistive tool; false: a click.
        bool toggle;
        const char* shown;
    };
    // The steps share one sheet, and each starts from what the last one left. Steps two and three
    // act on Connection while it is already checked: a plain checkable button would flip to
    // unchecked there, a choice has to stay.
    const Step steps[] = {
        {"Toggle on Connection", 2, true, "Connection"},
        {"Toggle on the row shown", 2, true, "Connection"},
        {"a click on the row shown", 2, false, "Connection"},
        {"Toggle on Advanced", 1, true, "Advanced"},
        {"a click on General", 0, false, "General"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(testsupport::choose(rows.at(step.row), step.toggle));
        // The page, its title, the checked row and the section the window holds must all agree
        // after each step.
        EXPECT_EQ(view->section(), QString::fromUtf8(step.shown));
        EXPECT_EQ(view->titleLabel()->text(), QString::fromUtf8(step.shown));
        EXPECT_EQ(checkedNames(rows), QStringList{QString::fromUtf8(step.shown)});
        EXPECT_EQ(f.window->section(), QString::fromUtf8(step.shown));
    }

    // A title that is no page leaves every row unselected.
    view->setSection(QStringLiteral("Elsewhere"));
    EXPECT_EQ(checkedNames(rows), QStringList{});
    // Starting from no checked row, one Toggle must select the row and also switch the page.
    ASSERT_TRUE(testsupport::doAccessibleAction(rows.at(3), QAccessibleActionInterface::toggleAction()));
    EXPECT_EQ(view->section(), QStringLiteral("Notifications"));
    EXPECT_EQ(checkedNames(rows), QStringList{QStringLiteral("Notifications")});
}

TEST(SettingsAccessibility, SimultaneousDownloadsAreOneChoiceNamedByTheirCaption)
{
    SettingsFixture f(startedSession());
    PreferencesView* view = f.open(QStringLiteral("Advanced"));
    const QList<QAbstractButton*> buttons = parallelButtons(view);
    // Fatal on purpose: the steps below index up to 4.
    ASSERT_EQ(buttons.size(), 5);
    for (QAbstractButton* button : buttons) {
        EXPECT_EQ(accessible(button)->role(), QAccessible::RadioButton);
        // The caption is part of each name, as in "Simultaneous downloads 4", since a bare number
        // read aloud does not say what it counts.
        EXPECT_EQ(accessible(button)->text(QAccessible::Name), "Simultaneous downloads " + button->text());
    }

    struct Step {
        const char* name;
        // Position in the row, not the number chosen: index 2 is 4, index 4 is 8 and index 0 is 1.
        int button;
        bool toggle;
        qint64 parallel;
    };
    const Step steps[] = {
        {"Toggle on 4", 2, true, 4},
        {"Toggle on the one chosen", 2, true, 4},
        {"a click on the one chosen", 2, false, 4},
        {"Toggle on 8", 4, true, 8},
        {"a click on 1", 0, false, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(testsupport::choose(buttons.at(step.button), step.toggle));
        EXPECT_EQ(f.library->preferences().parallel, step.parallel);
        // `saved()` decodes the library's file again on each call, so the choice must already be
        // on disk here, not only in memory. The check also guards the dereference that follows.
        ASSERT_TRUE(f.saved());
        EXPECT_EQ(f.saved()->preferences.parallel, step.parallel);
        EXPECT_EQ(checkedNames(buttons), QStringList{"Simultaneous downloads " + QString::number(step.parallel)});
    }
}

TEST(SettingsAccessibility, PickersAreLabelledByTheirTitles)
{
    struct Case {
        const char* page;
        const char* title;
    };
    const Case cases[] = {
        {"General", "Guide language"},
        {"Connection", "Speed per download"},
        {"Connection", "Retry failed requests"},
        {"Subscriptions", "Check while running"},
    };
    // A new fixture for each case, so the two Connection pickers are each looked up in a freshly
    // opened sheet.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        SettingsFixture f(startedSession());
        PreferencesView* view = f.open(QString::fromUtf8(c.page));
        PickerField* field = picker(view, QString::fromUtf8(c.title));
        ASSERT_TRUE(field);
        // The label is read from the popup, and the whole list is compared: a missing, second or
        // differently worded label fails.
        EXPECT_EQ(testsupport::accessibleLabels(field->popup()), QStringList{QString::fromUtf8(c.title)});
    }
}
