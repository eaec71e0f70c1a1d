#pragma once

#include "window/PickerRows.h"

#include <QLabel>
#include <QVariant>
#include <QWidget>
#include <functional>

class QComboBox;
class Switch;

// A label that wraps onto as many lines as it needs, then flexible space, then a small
// switch tinted lime. The switch writes through `write` only when the user flips it; `set`
// shows a value without writing anything.
class SwitchRow : public QWidget {
    Q_OBJECT

public:
    SwitchRow(const QString& label, std::function<void(bool)> write, QWidget* parent = nullptr);

    QString label() const;
    Switch* control() const { return m_switch; }
    bool value() const;
    void set(bool on);

private:
    QLabel* m_label;
    Switch* m_switch;
};

// An explanatory note: secondary colour, size 12, a little extra line spacing.
class NoteLabel : public QLabel {
    Q_OBJECT

public:
    explicit NoteLabel(QWidget* parent = nullptr);
    void setNote(const QString& text);
    QString note() const { return m_note; }

private:
    QString m_note;
};

// A picker with its title shown: the title, then a pop-up button with the rows. Choosing a
// row calls `choose` with its value; `set` shows a value (no row when none matches).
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
    void setTitleHidden(bool hidden);

private:
    QString m_title;
    QLabel* m_titleLabel;
    QComboBox* m_popup;
    QList<PickerRow> m_rows;
    std::function<void(const QVariant&)> m_choose;
};

// A horizontal hairline across the full width.
class Rule : public QWidget {
    Q_OBJECT

public:
    explicit Rule(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {1, 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
