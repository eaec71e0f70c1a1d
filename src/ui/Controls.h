#pragma once

#include "ui/HoverButton.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QToolButton>

class QPainter;

// Small plain (bezel-less) controls of the main window, drawn with the theme's colours.

// The keyboard focus of a self-drawn control: a ring just inside its rectangle, drawn while
// it has the focus (and takes focus at all).
void drawFocusRing(QPainter& painter, const QWidget* widget, qreal radius);

// Shows one button of a row of exclusive choices as checked or not. Qt keeps an exclusive
// button checked until a sibling takes over; a view that shows its own selection, none
// included, sets each button directly. The checked one becomes the row's Tab stop, and takes
// the keyboard when it is in the row.
void setChoiceChecked(QAbstractButton* button, bool checked);

// A symbol alone in a fixed frame; a menu may be attached (shown on click, no indicator).
// Without a menu it is a plain button, which assistive tools can press.
class SymbolButton : public HoverButton<QToolButton> {
    Q_OBJECT

public:
    SymbolButton(const QString& symbolName, int pixelSize, const QSize& frame, QWidget* parent = nullptr);

    QString symbolName() const { return m_symbol; }
    QColor colour() const { return m_colour; }
    void setColour(const QColor& colour);

    QSize sizeHint() const override { return m_frame; }
    QSize minimumSizeHint() const override { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void actionEvent(QActionEvent* event) override;

private:
    QString m_symbol;
    int m_pixelSize;
    QSize m_frame;
    QColor m_colour;
};

// A symbol followed by a text, in one colour, optionally followed by a count badge.
class LabelButton : public QToolButton {
    Q_OBJECT

public:
    LabelButton(const QString& text, const QString& symbolName, QWidget* parent = nullptr);

    QString symbolName() const { return m_symbol; }
    QColor colour() const { return m_colour; }
    void setColour(const QColor& colour);
    // 0 hides the badge.
    void setBadge(int count);
    int badge() const { return m_badge; }
    void setInset(int inset);
    void setSpacing(int spacing);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int badgeDiameter() const;

    QString m_symbol;
    QColor m_colour;
    int m_badge = 0;
    int m_inset = 0;
    int m_spacing = 6;
};

// The face of an option menu: the current value in semibold white with a small chevron.
// Its accessible name is the menu's title, a space and the value.
class MenuButton : public HoverButton<QToolButton> {
    Q_OBJECT

public:
    MenuButton(int maximumWidth, QWidget* parent = nullptr);

    void setFace(const QString& title, const QString& value);
    QString value() const { return m_value; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_value;
    int m_maximumWidth;
};

// An on/off switch tinted lime.
class Switch : public QAbstractButton {
    Q_OBJECT

public:
    explicit Switch(QWidget* parent = nullptr);

    // A 38 × 22 track with room around it for the focus ring; 32 × 18 in the small size.
    QSize sizeHint() const override { return m_small ? QSize(38, 24) : QSize(44, 28); }
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The small control size, for switches in rows of a form.
    void setSmall(bool small);
    bool small() const { return m_small; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_small = false;
};

// A check box whose keyboard focus shows as a ring, with room for it around its face.
class CheckBox : public QCheckBox {
    Q_OBJECT

public:
    explicit CheckBox(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A hairline vertical divider of a fixed height.
class Divider : public QWidget {
    Q_OBJECT

public:
    Divider(int height, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {1, m_height}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_height;
};

// A label and a switch on one row: the label wraps onto as many lines as it needs and the
// switch stays at the right edge. The switch carries the label as its accessible name.
class SwitchRow : public QWidget {
    Q_OBJECT

public:
    explicit SwitchRow(const QString& text, QWidget* parent = nullptr);

    QLabel* label() const { return m_label; }
    Switch* control() const { return m_switch; }
    bool isChecked() const;
    void setChecked(bool checked);

signals:
    // Every change but those of setChecked: a click, a key or an assistive tool's Toggle.
    void toggled(bool checked);

private:
    QLabel* m_label;
    Switch* m_switch;
};

// One line of plain text that ends in "…" where the width does not hold it all; text() stays
// the whole text.
class OneLineLabel : public QLabel {
    Q_OBJECT

public:
    explicit OneLineLabel(QWidget* parent = nullptr);

    // The text as drawn at the current width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// An explanatory note: a wrapping text in `muted` at 12 pixels, with 3 pixels more between
// lines than the font gives.
class NoteText : public QLabel {
    Q_OBJECT

public:
    explicit NoteText(const QString& text = QString(), QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }

private:
    QString m_text;
};
