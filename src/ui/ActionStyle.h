#pragma once

#include <QColor>
#include <QFont>
#include <QPushButton>
#include <QString>

// The look of primary (large, filled lime) and secondary (small, translucent) action buttons.
struct ActionStyle {
    bool primary = false;

    QFont font() const;
    QColor foreground() const;
    QColor background() const;
    int padding() const { return primary ? 22 : 14; }
    int height() const { return primary ? 46 : 34; }
    static constexpr int radius = 10;
    // Dimmed when disabled, whatever the pressed state.
    static qreal opacity(bool enabled, bool pressed) { return !enabled ? 0.42 : pressed ? 0.72 : 1.0; }
};

// A push button drawn in an ActionStyle, with an optional symbol before its text.
class ActionButton : public QPushButton {
    Q_OBJECT

public:
    ActionButton(const QString& text, const QString& symbolName, bool primary, QWidget* parent = nullptr);

    const ActionStyle& actionStyle() const { return m_style; }
    QString symbolName() const { return m_symbol; }
    // The opacity the button is drawn at right now.
    qreal currentOpacity() const { return ActionStyle::opacity(isEnabled(), isDown()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ActionStyle m_style;
    QString m_symbol;
};
