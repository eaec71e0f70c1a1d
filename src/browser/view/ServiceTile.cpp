#include "ServiceTile.h"

#include "ui/Symbol.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

using namespace Qt::Literals::StringLiterals;

namespace browsercolours {

const QColor& green()
{
    return theme::lime();
}

const QColor& hint()
{
    static const QColor colour = QColor::fromRgbF(0.72f, 0.72f, 0.72f);
    return colour;
}

const QColor& base()
{
    return theme::panel();
}

const QColor& downloadRest()
{
    static const QColor colour = QColor::fromRgbF(0.4f, 0.8470588235294118f, 0.2196078431372549f);
    return colour;
}

const QColor& close()
{
    static const QColor colour = QColor::fromRgbF(0.22f, 0.63f, 0.06f);
    return colour;
}

const QColor& closeHover()
{
    static const QColor colour = QColor::fromRgbF(0.25f, 0.73f, 0.08f);
    return colour;
}

QColor of(const MediaService::Color& colour)
{
    return QColor::fromRgbF(static_cast<float>(colour.red), static_cast<float>(colour.green),
                            static_cast<float>(colour.blue), static_cast<float>(colour.opacity));
}

} // namespace browsercolours

ServiceTile::ServiceTile(MediaService service, std::function<void()> show, QWidget* parent)
    : HoverButton(parent), m_service(service), m_show(std::move(show))
{
    const QString help = u"Browse "_s + toString(service);
    setToolTip(help);
    setAccessibleName(help);
    setText(toString(service));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(74);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_show)
            m_show();
    });
}

void ServiceTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MediaService::Artwork artwork = m_service.artwork();
    const QColor colour = browsercolours::of(artwork.color);

    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 12, 12);
    QColor fill = Qt::white;
    fill.setAlphaF(hovering() ? 0.11f : 0.05f);
    painter.fillPath(shape, fill);
    QColor outline = hovering() ? colour : QColor(Qt::white);
    outline.setAlphaF(hovering() ? 0.75f : 0.06f);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(shape);
    // A tile reached with Tab shows it, as every other control of the window does.
    if (hasFocus()) {
        painter.setPen(QPen(theme::focusRing(), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
    }

    // Symbol (26 high) and name, 7 apart, centred as one block.
    const QFont nameFont = theme::font(12, QFont::Medium);
    const int nameHeight = QFontMetrics(nameFont).height();
    const int blockHeight = 26 + 7 + nameHeight;
    const int top = (height() - blockHeight) / 2;
    const QPixmap glyph = symbol::pixmap(artwork.symbol, colour, 26, devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - 26) / 2.0, top), glyph);
    painter.setFont(nameFont);
    painter.setPen(Qt::white);
    const QString name = QFontMetrics(nameFont).elidedText(text(), Qt::ElideRight, width() - 8);
    painter.drawText(QRect(0, top + 26 + 7, width(), nameHeight), Qt::AlignHCenter | Qt::AlignTop, name);
}
