#pragma once

#include <QString>
#include <QStringList>

class QObject;
class QWidget;

namespace testsupport {

// What an assistive tool gets of a control and does with it, through Qt's accessibility
// interfaces (the ones the desktop's accessibility bus reads).

// The names of the actions the control offers (Press, Toggle, …).
QStringList accessibleActions(QObject* object);

// Runs the named action as an assistive tool does; false when the control offers none of that
// name. Toggle is QAbstractButton::toggle(): no click.
[[nodiscard]] bool doAccessibleAction(QObject* object, const QString& action);

// Chooses the control as a user would: with `byToggle`, by an assistive tool's Toggle, else
// by a left click. False when Toggle was asked of a control that offers none.
[[nodiscard]] bool choose(QWidget* control, bool byToggle);

// The names of the labels that label the control.
QStringList accessibleLabels(QObject* object);

} // namespace testsupport
