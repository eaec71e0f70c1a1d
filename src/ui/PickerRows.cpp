/*
 * Builds picker rows from titles or numbers and turns them into menu entries. The row builders
 * only produce data; addPickerRows creates the actions, marks the current one and passes the
 * chosen row's value back through a callback.
 */
#include "ui/PickerRows.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

PickerRow pickerTextRow(const QString& title)
{
    return {title, title};
}

PickerRow pickerUnitRow(qint64 value, const QString& suffix)
{
    // The suffix is appended as given, so 5 with " MB" shows "5 MB" and stores 5.
    return {QString::number(value) + suffix, value};
}

QList<PickerRow> pickerTitleRows(const QStringList& titles, const std::function<PickerRow(const QString&)>& row)
{
    QList<PickerRow> rows;
    rows.reserve(titles.size());
    for (const QString& title : titles)
        rows.append(row(title));
    return rows;
}

QList<PickerRow> pickerNumberRows(const QString& first, const QList<qint64>& numbers,
                                  const std::function<PickerRow(qint64)>& row)
{
    QList<PickerRow> rows;
    rows.reserve(numbers.size() + 1);
    rows.append({first, qint64(0)});
    for (const qint64 number : numbers)
        rows.append(row(number));
    return rows;
}

QActionGroup* addPickerRows(QMenu* menu, const QList<PickerRow>& rows, const QVariant& current,
                            const std::function<void(const QVariant&)>& choose)
{
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (const PickerRow& row : rows) {
        QAction* action = menu->addAction(row.text);
        action->setCheckable(true);
        action->setChecked(row.value == current);
        action->setActionGroup(group);
        const QVariant value = row.value;
        // Checking a row above emits no triggered, so filling the menu never calls `choose`. The
        // lambda holds its own copies and can outlive `rows`.
        QObject::connect(action, &QAction::triggered, menu, [choose, value] { choose(value); });
    }
    return group;
}
