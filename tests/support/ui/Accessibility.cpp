/*
 * Reaches controls through the interfaces Qt offers to assistive tools. Actions are looked up by
 * name before they are run, and choose() picks between that way and a real mouse click.
 */
#include "support/ui/Accessibility.h"

#include <QAccessible>
#include <QTest>
#include <QWidget>

namespace testsupport {

QStringList accessibleActions(QObject* object)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face && face->actionInterface() ? face->actionInterface()->actionNames() : QStringList();
}

bool doAccessibleAction(QObject* object, const QString& action)
{
    // A name found here also proves that the object has an accessible interface with actions, so
    // the chain of pointers below needs no checks of its own.
    if (!accessibleActions(object).contains(action))
        return false;
    QAccessible::queryAccessibleInterface(object)->actionInterface()->doAction(action);
    return true;
}

bool choose(QWidget* control, bool byToggle)
{
    if (byToggle)
        return doAccessibleAction(control, QAccessibleActionInterface::toggleAction());
    // A click reports nothing back, so true means only that it was sent.
    QTest::mouseClick(control, Qt::LeftButton);
    return true;
}

QStringList accessibleLabels(QObject* object)
{
    QStringList labels;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    if (!face)
        return labels;
    for (const auto& [label, relation] : face->relations(QAccessible::Label))
        labels.append(label->text(QAccessible::Name));
    return labels;
}

} // namespace testsupport
