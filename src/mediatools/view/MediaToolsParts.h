#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QString>
#include <QTimer>
#include <QWidget>

// The drawn pieces of the Media Tools sheet. They carry the sheet's own accent colour.
namespace mediaview {

// A drawn button that shows its focus ring only when the keyboard brought the focus, so
// the focus a sheet gives its first control on opening is not mistaken for a choice.
class CardButton : public QAbstractButton {
    Q_OBJECT

public:
    using QAbstractButton::QAbstractButton;

protected:
    bool showsFocus() const { return hasFocus() && m_keyboardFocus; }
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool m_keyboardFocus = false;
};

// One of the sheet's exclusive choices (the tools and the two copies). The selected one is the
// checked one, so assistive tools hear which it is; only the sheet selects, and a click or a
// Toggle asks it to.
class ChoiceCard : public CardButton {
    Q_OBJECT

public:
    explicit ChoiceCard(QWidget* parent = nullptr);

    bool selected() const { return isChecked(); }
    void setSelected(bool selected);

protected:
    void nextCheckState() override {}
};

// One audio tool: its symbol in a tinted square, its title (with a check mark when chosen)
// and a two-line description, on a rounded card.
class ToolTile : public ChoiceCard {
    Q_OBJECT

public:
    ToolTile(const QString& symbol, const QString& title, const QString& description, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    QString title() const { return text(); }
    QString description() const { return m_description; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect descriptionRect(int width) const;

    QString m_symbol;
    QString m_description;
};

// One of the two plain copies: a symbol and a label on a rounded bar.
class CopyChoice : public ChoiceCard {
    Q_OBJECT

public:
    CopyChoice(const QString& symbol, const QString& label, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(80, 32); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
};

// The save button: black semibold text on the accent.
class SaveButton : public CardButton {
    Q_OBJECT

public:
    explicit SaveButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A small indeterminate progress indicator; it turns only while visible.
class Spinner : public QWidget {
    Q_OBJECT

public:
    explicit Spinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(16, 16); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer m_timer;
    int m_step = 0;
};

// A one-line label that shortens its text in the middle to fit; line breaks in the text
// show as spaces.
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    // A symbol drawn before the text, in `colour`.
    void setSymbol(const QString& name, const QColor& colour);
    void setColour(const QColor& colour);
    // The text as drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int symbolWidth() const;

    QString m_text;
    QString m_symbol;
    QColor m_symbolColour;
    QColor m_colour = Qt::white;
};

// A hairline between the sheet's sections.
QWidget* divider(QWidget* parent);

} // namespace mediaview
