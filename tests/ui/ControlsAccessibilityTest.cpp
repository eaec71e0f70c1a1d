// The shared controls as assistive tools drive them: the actions they offer and what those do.
#include "support/ui/Accessibility.h"
#include "ui/Controls.h"
#include "ui/FormRows.h"

#include <QAccessible>
#include <QComboBox>
#include <QMenu>
#include <QSignalSpy>
#include <gtest/gtest.h>

using testsupport::accessibleActions;
using testsupport::doAccessibleAction;

// Both cases go through one loop, so the press action and the menu action are shown to exclude
// each other: a plain button offers only the first, a button with a menu only the second.
TEST(ControlsAccessibility, ASymbolButtonIsPressedAsClickedAndOneWithAMenuStillOpensIt)
{
    struct Case {
        const char* name;
        bool menu;
    };
    const Case cases[] = {{"plain", false}, {"with a menu", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* button = new SymbolButton(QStringLiteral("gearshape"), 19, QSize(28, 28), &window);
        button->setAccessibleName(QStringLiteral("Settings"));
        QMenu menu;
        if (c.menu)
            button->setMenu(&menu);
        // A menu opens on the click itself, with no press-and-hold.
        EXPECT_EQ(button->popupMode() == QToolButton::InstantPopup, c.menu);
        // Connected before the action runs, so the count shows that an accessible press also emits
        // clicked, which is where handlers are attached.
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        const QStringList actions = accessibleActions(button);
        EXPECT_EQ(actions.contains(QAccessibleActionInterface::pressAction()), !c.menu);
        EXPECT_EQ(actions.contains(QAccessibleActionInterface::showMenuAction()), c.menu);
        if (!c.menu) {
            EXPECT_TRUE(doAccessibleAction(button, QAccessibleActionInterface::pressAction()));
            EXPECT_EQ(clicks.count(), 1);
        }
    }
}

TEST(ControlsAccessibility, ASwitchRowReportsEveryChangeButItsOwnSetting)
{
    // The spy hears the row's own signal, while the steps act on the inner control or on the row,
    // so the row has to pass on what happens inside it.
    SwitchRow row(QStringLiteral("Prevent idle sleep until downloads finish"));
    QSignalSpy changes(&row, &SwitchRow::toggled);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(row.control());
    ASSERT_EQ(face->text(QAccessible::Name), row.label()->text());

    // The spy is not cleared between steps, so each list holds everything reported since the
    // start, not just what the step added.
    struct Step {
        const char* name;
        std::function<void()> change;
        bool checked;
        // The reported values so far.
        QList<bool> heard;
    };
    // The steps build on each other and must stay in this order. Toggle turns the switch on and
    // reports true, the click turns it off and reports false, and setChecked turns it on without a
    // report. The last Toggle therefore reports a second false in a row.
    const Step steps[] = {
        {"Toggle", [&] { EXPECT_TRUE(doAccessibleAction(row.control(), QAccessibleActionInterface::toggleAction())); }, true, {true}},
        {"a click", [&] { row.control()->click(); }, false, {true, false}},
        {"setChecked", [&] { row.setChecked(true); }, true, {true, false}},
        {"Toggle again", [&] { EXPECT_TRUE(doAccessibleAction(row.control(), QAccessibleActionInterface::toggleAction())); }, false,
         {true, false, false}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(row.isChecked(), step.checked);
        // The interface is asked again after each step, so a silent setChecked must still show up
        // in the accessible state.
        EXPECT_EQ(bool(face->state().checked), step.checked);
        QList<bool> heard;
        for (const QList<QVariant>& change : changes)
            heard.append(change.at(0).toBool());
        EXPECT_EQ(heard, step.heard);
    }
}

TEST(ControlsAccessibility, APickerIsLabelledByItsTitleShownOrHidden)
{
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden);
        QWidget window;
        auto* field = new PickerField(QStringLiteral("Language"), {{QStringLiteral("System"), QStringLiteral("System")}},
                                      130, {}, &window);
        field->setTitleHidden(hidden);
        field->set(QStringLiteral("System"));
        window.show();
        // The label is looked up from the popup, since that is the part that takes the focus and
        // not the title beside it. Hiding the title must not take the name away.
        EXPECT_EQ(testsupport::accessibleLabels(field->popup()), QStringList{QStringLiteral("Language")});
    }
}
