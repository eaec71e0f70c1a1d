#pragma once

#include "ui/HoverButton.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

class QKeyEvent;
class QLineEdit;
class SymbolView;

// The small controls of the service browser, in its own colours.
namespace browserview {

// Return or Enter on a button of the browser that has the focus: it presses the button, as
// Space does (Qt's own buttons answer Space only).
bool pressesButton(const QKeyEvent* event);
// Clicks `button` when `event` presses it so; whether it did.
bool clickOnReturn(QAbstractButton& button, const QKeyEvent* event);

// A toolbar symbol in a 27 by 30 frame that is clickable as a whole, and a stop for Tab; its
// help is also its accessible name.
class ToolIcon : public QAbstractButton {
    Q_OBJECT

public:
    ToolIcon(const QString& symbolName, const QString& help, QWidget* parent = nullptr);
    void setSymbol(const QString& symbolName, const QString& help);
    QString symbolName() const { return m_symbol; }

    QSize sizeHint() const override { return {27, 30}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_symbol;
};

// The thin strip under the toolbar; while loading, a bar of at least 2 % of its width.
class ProgressStrip : public QWidget {
    Q_OBJECT

public:
    explicit ProgressStrip(QWidget* parent = nullptr);
    void setState(bool busy, double progress);
    // The width of the bar now, 0 when there is none.
    int barWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_busy = false;
    double m_progress = 0;
};

// The address field: magnifying glass, one-line text and, while there is text, a clear button,
// on a dark rounded rectangle outlined in green while it has the keyboard focus.
class AddressField : public QWidget {
    Q_OBJECT

public:
    explicit AddressField(QWidget* parent = nullptr);
    QLineEdit* edit() const { return m_edit; }
    ToolIcon* clearButton() const { return m_clear; }
    bool focused() const;
    // Shows the text unless it is already shown; never counts as the user's edit.
    void show(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_edit;
    ToolIcon* m_clear;
};

// A rounded rectangle with a label (and an optional leading symbol) in given colours.
class ActionButton : public QAbstractButton {
    Q_OBJECT

public:
    ActionButton(const QString& text, const QString& symbolName, const QSize& size, QWidget* parent = nullptr);
    void setColours(const QColor& text, const QColor& fill);

    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_symbol;
    QSize m_size;
    QColor m_text;
    QColor m_fill;
};

// The floating Download capsule and the round close button over the page.
class FloatingButton : public HoverButton<QAbstractButton> {
    Q_OBJECT

public:
    enum class Shape { capsule, circle };
    FloatingButton(Shape shape, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Shape m_shape;
};

// Room for the shadow around a floating button.
constexpr int shadowMargin = 14;

} // namespace browserview
