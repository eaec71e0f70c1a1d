#include "ui/Symbol.h"

#include "ui/Symbols.h"

#include <QFontDatabase>
#include <QPainter>
#include <QRawFont>
#include <mutex>

namespace symbol {

namespace {

QString family()
{
    static std::once_flag once;
    static QString name;
    std::call_once(once, [] {
        const QString file = fontFile();
        if (file.isEmpty()) {
            qWarning("Material Icons font not found; install fonts-material-design-icons-iconfont");
            return;
        }
        const int id = QFontDatabase::addApplicationFont(file);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            name = families.first();
    });
    return name;
}

} // namespace

bool available(const QString& name)
{
    const auto codepoint = codepointOf(name);
    if (!codepoint)
        return false;
    static const QRawFont raw(fontFile(), 24);
    return raw.isValid() && raw.supportsCharacter(static_cast<uint>(*codepoint));
}

QString glyph(const QString& name)
{
    const auto codepoint = codepointOf(name);
    if (!codepoint) {
        qWarning("No icon for the symbol name %s", qPrintable(name));
        return QStringLiteral("?");
    }
    const char32_t value = *codepoint;
    return QString::fromUcs4(&value, 1);
}

QFont font(int pixelSize)
{
    QFont result(family());
    result.setPixelSize(pixelSize);
    result.setStyleStrategy(QFont::NoFontMerging);
    // Its own weight and style: left open, they are taken from the font of the widget it is
    // drawn in, so a bold or italic widget would thicken or slant its symbols, and each weight
    // of the window's text made the symbol font again at each size.
    result.setWeight(QFont::Normal);
    result.setStyle(QFont::StyleNormal);
    return result;
}

QPixmap pixmap(const QString& name, const QColor& colour, int pixelSize, qreal ratio)
{
    QPixmap image(QSize(pixelSize, pixelSize) * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font(pixelSize));
    painter.setPen(colour);
    painter.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, glyph(name));
    return image;
}

QIcon icon(const QString& name, const QColor& colour, int pixelSize)
{
    QIcon result;
    for (const qreal ratio : {1.0, 2.0}) {
        result.addPixmap(pixmap(name, colour, pixelSize, ratio), QIcon::Normal);
        QColor dim = colour;
        dim.setAlphaF(colour.alphaF() * 0.42f);
        result.addPixmap(pixmap(name, dim, pixelSize, ratio), QIcon::Disabled);
    }
    return result;
}

} // namespace symbol

SymbolView::SymbolView(const QString& name, int pixelSize, const QColor& colour, QWidget* parent)
    : QWidget(parent), m_name(name), m_pixelSize(pixelSize), m_colour(colour)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    update();
}

void SymbolView::setColour(const QColor& colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    update();
}

void SymbolView::setPixelSize(int pixelSize)
{
    m_pixelSize = pixelSize;
    updateGeometry();
    update();
}

void SymbolView::setFrame(const QSize& frame)
{
    m_frame = frame;
    updateGeometry();
    update();
}

QSize SymbolView::sizeHint() const
{
    return m_frame.isValid() ? m_frame : QSize(m_pixelSize, m_pixelSize);
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = m_colour;
    if (!isEnabled())
        colour.setAlphaF(colour.alphaF() * 0.42f);
    painter.setPen(colour);
    painter.setFont(symbol::font(m_pixelSize));
    QRectF box(0, 0, m_pixelSize, m_pixelSize);
    box.moveCenter(QRectF(rect()).center());
    painter.drawText(box, Qt::AlignCenter, symbol::glyph(m_name));
}
