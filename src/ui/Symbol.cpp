#include "ui/Symbol.h"

#include "ui/Symbols.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QThread>
#include <map>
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

// The icon font at a pixel size for draw(), on the GUI thread; none elsewhere or without the
// font. The first size is the QFont's own face; each further size is a copy of it at that
// size, with its rendering settings, where a QFont of that size would be matched by
// fontconfig again and get a face and a shaper of its own.
const QRawFont* rawFont(int pixelSize)
{
    // A raw font belongs to the thread that made it.
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return nullptr;
    static std::map<int, QRawFont> sizes;
    auto found = sizes.find(pixelSize);
    if (found == sizes.end()) {
        QRawFont made;
        if (sizes.empty()) {
            if (!family().isEmpty())
                made = QRawFont::fromFont(font(pixelSize));
        } else {
            made = sizes.begin()->second;
            made.setPixelSize(pixelSize);
        }
        found = sizes.emplace(pixelSize, made).first;
    }
    return found->second.isValid() ? &found->second : nullptr;
}

// A position as text layout keeps it: in 1/64 pixel, truncated towards zero.
qreal layoutUnits(qreal value)
{
    return qreal(static_cast<int>(value * 64)) / 64;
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

void draw(QPainter& painter, const QRectF& box, const QString& name, int pixelSize)
{
    const QString text = glyph(name);
    const QRawFont* raw = rawFont(pixelSize);
    const QList<quint32> glyphs = raw ? raw->glyphIndexesForString(text) : QList<quint32>();
    if (glyphs.size() != 1) {
        const QFont previous = painter.font();
        painter.setFont(font(pixelSize));
        painter.drawText(box, Qt::AlignCenter, text);
        painter.setFont(previous);
        return;
    }
    // Where drawText() puts a line of one glyph: centred by its advance and by its ascent
    // plus descent, and clipped to the box when it does not fit.
    const qreal width = raw->advancesForGlyphIndexes(glyphs).value(0).x();
    const qreal height = raw->ascent() + raw->descent();
    const QPointF baseline(layoutUnits(box.x() + (box.width() - width) / 2),
                           layoutUnits(box.y() + (box.height() - height) / 2) + raw->ascent());
    QGlyphRun run;
    run.setRawFont(*raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions({QPointF(0, 0)});
    const bool overflows = width > box.width() || height > box.height();
    if (overflows) {
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
    }
    painter.drawGlyphRun(baseline, run);
    if (overflows)
        painter.restore();
}

QPixmap pixmap(const QString& name, const QColor& colour, int pixelSize, qreal ratio)
{
    QPixmap image(QSize(pixelSize, pixelSize) * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(colour);
    draw(painter, QRectF(0, 0, pixelSize, pixelSize), name, pixelSize);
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
    QRectF box(0, 0, m_pixelSize, m_pixelSize);
    box.moveCenter(QRectF(rect()).center());
    symbol::draw(painter, box, m_name, m_pixelSize);
}
