#pragma once

#include "ui/PickerRows.h"

#include <QLabel>
#include <QVariant>
#include <QWidget>
#include <functional>

class QComboBox;

// A picker with its title shown: the title, then a pop-up button with the rows, in a fixed
// width. Choosing a row calls `choose` with its value; `set` shows a value (no row at all
// when none has it).
class PickerField : public QWidget {
    Q_OBJECT

public:
    PickerField(const QString& title, const QList<PickerRow>& rows, int width,
                std::function<void(const QVariant&)> choose, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QComboBox* popup() const { return m_popup; }
    QStringList texts() const;
    // The text of the row shown, or empty.
    QString current() const;
    void set(const QVariant& value);
    // Chooses the row with this text as the user would; false when there is none.
    bool choose(const QString& text);
    // The title then only names the pop-up for accessibility.
    void setTitleHidden(bool hidden);

private:
    QString m_title;
    QLabel* m_titleLabel;
    QComboBox* m_popup;
    QList<PickerRow> m_rows;
    std::function<void(const QVariant&)> m_choose;
};

// A horizontal hairline across the full width, between groups of a form.
class Rule : public QWidget {
    Q_OBJECT

public:
    explicit Rule(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {1, 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
