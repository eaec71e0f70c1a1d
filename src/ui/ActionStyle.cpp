#include "ui/ActionStyle.h"

#include "ui/Symbol.h"
#include "ui/Theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>

namespace {

constexpr int kSymbolGap = 6;

} // namespace

QFont ActionStyle::font() const
{
    return theme::font(primary ? 15 : 13, QFont::DemiBold);
}

QColor ActionStyle::foreground() const
{
    return primary ? theme::ink() : theme::white();
}

QColor ActionStyle::background() const
{
    return primary ? theme::lime() : theme::line();
}

ActionButton::ActionButton(const QString& text, const QString& symbolName, bool primary, QWidget* parent)
    : QPushButton(text, parent), m_style{primary}, m_symbol(symbolName)
{
    setFont(m_style.font());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
    // Qt makes an auto-default button a dialog's default of its own accord (the first in the
    // Tab chain as the dialog shows, else the first to get the focus) and keeps it there after
    // the focus moves on, so Return anywhere in a sheet would press it. A sheet that has a
    // default names it with setDefault.
    setAutoDefault(false);
}

QSize ActionButton::sizeHint() const
{
    const QFontMetrics metrics(m_style.font());
    int width = metrics.horizontalAdvance(text()) + 2 * m_style.padding();
    if (!m_symbol.isEmpty())
        width += m_style.font().pixelSize() + 2 + kSymbolGap;
    return {width, m_style.height()};
}

void ActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(currentOpacity());

    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), ActionStyle::radius, ActionStyle::radius);
    painter.fillPath(shape, m_style.background());
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        // On the light lime face a light ring hardly shows: the primary button's ring is drawn
        // in its dark label colour, a little inside its edge.
        const qreal inset = m_style.primary ? 2.75 : 0.75;
        painter.setPen(QPen(m_style.primary ? m_style.foreground() : theme::lime(), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset),
                                ActionStyle::radius - inset + 0.75, ActionStyle::radius - inset + 0.75);
    }

    const QFont label = m_style.font();
    const QFontMetrics metrics(label);
    const int iconSize = m_symbol.isEmpty() ? 0 : label.pixelSize() + 2;
    const int content = metrics.horizontalAdvance(text()) + (iconSize ? iconSize + kSymbolGap : 0);
    int x = (width() - content) / 2;
    painter.setPen(m_style.foreground());
    if (iconSize) {
        symbol::draw(painter, QRect(x, (height() - iconSize) / 2, iconSize, iconSize), m_symbol, iconSize);
        x += iconSize + kSymbolGap;
    }
    painter.setFont(label);
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     text());
}
