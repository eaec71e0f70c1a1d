#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class QActionGroup;
class QMenu;

// One row of a picker: what it shows and the value it writes into its field when chosen.
struct PickerRow {
    QString text;
    QVariant value;
};

PickerRow pickerTextRow(const QString& title);
PickerRow pickerUnitRow(qint64 value, const QString& suffix);
// One row per title, in list order.
QList<PickerRow> pickerTitleRows(const QStringList& titles,
                                 const std::function<PickerRow(const QString&)>& row = pickerTextRow);
// A first row showing `first` with the value 0, then one row per number, in list order.
QList<PickerRow> pickerNumberRows(const QString& first, const QList<qint64>& numbers,
                                  const std::function<PickerRow(qint64)>& row);

// Adds the rows to a menu as one exclusive group of checkable entries; the row whose value
// equals `current` is checked. Choosing a row calls `choose` with its value.
QActionGroup* addPickerRows(QMenu* menu, const QList<PickerRow>& rows, const QVariant& current,
                            const std::function<void(const QVariant&)>& choose);
