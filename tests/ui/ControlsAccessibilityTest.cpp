// The shared controls as assistive tools drive them: the actions they offer and what those do.
#include "ui/Controls.h"
#include "ui/FormRows.h"

#include <QAccessible>
#include <QComboBox>
#include <QMenu>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

QStringList actionsOf(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face && face->actionInterface() ? face->actionInterface()->actionNames() : QStringList();
}

void run(QWidget* widget, const QString& action)
{
    QAccessible::queryAccessibleInterface(widget)->actionInterface()->doAction(action);
}

} // namespace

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
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        const QStringList actions = actionsOf(button);
        EXPECT_EQ(actions.contains(QAccessibleActionInterface::pressAction()), !c.menu);
        EXPECT_EQ(actions.contains(QAccessibleActionInterface::showMenuAction()), c.menu);
        if (!c.menu) {
            run(button, QAccessibleActionInterface::pressAction());
            EXPECT_EQ(clicks.count(), 1);
        }
    }
}

TEST(ControlsAccessibility, ASwitchRowReportsEveryChangeButItsOwnSetting)
{
    SwitchRow row(QStringLiteral("Prevent idle sleep until downloads finish"));
    QSignalSpy changes(&row, &SwitchRow::toggled);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(row.control());
    ASSERT_EQ(face->text(QAccessible::Name), row.label()->text());

    struct Step {
        const char* name;
        std::function<void()> change;
        bool checked;
        // The reported values so far.
        QList<bool> heard;
    };
    const Step steps[] = {
        {"Toggle", [&] { run(row.control(), QAccessibleActionInterface::toggleAction()); }, true, {true}},
        {"a click", [&] { row.control()->click(); }, false, {true, false}},
        {"setChecked", [&] { row.setChecked(true); }, true, {true, false}},
        {"Toggle again", [&] { run(row.control(), QAccessibleActionInterface::toggleAction()); }, false,
         {true, false, false}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(row.isChecked(), step.checked);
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
        QStringList labels;
        for (const auto& [label, relation] :
             QAccessible::queryAccessibleInterface(field->popup())->relations(QAccessible::Label))
            labels.append(label->text(QAccessible::Name));
        EXPECT_EQ(labels, QStringList{QStringLiteral("Language")});
    }
}
