/*
 * Paints the browser pane's small controls by hand: icon, text and floating buttons, the progress
 * line and the rounded address box. A setter stores the new look and calls update(), and the next
 * paint event reads it together with the enabled, focus or hover state. The buttons share one rule
 * for the Return key, clickOnReturn(), and leave other keys, Space among them, to their base
 * class. None of them knows the session; their owner connects the clicks and sets the state.
 */
#include "ServiceBrowserParts.h"
#include "ServiceTile.h"

#include "ui/Controls.h"
#include "ui/Symbol.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::Literals::StringLiterals;

namespace browserview {

namespace {

QColor withAlpha(QColor colour, float alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

// A soft shadow of `shape` moved down by `offset`, spread over about `radius`.
void drawShadow(QPainter& painter, const QPainterPath& shape, qreal radius, qreal offset, float opacity)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    // Six translucent layers are painted from the largest to the smallest, and the shadow darkens
    // where they overlap. With radius 10 the outermost reaches 5 past the shape on each side and
    // the innermost about 0.8. With opacity 0.42 each layer has alpha 0.063; the rim gets one
    // layer, the middle all six, about 0.32 together.
    const int steps = 6;
    for (int i = steps; i >= 1; --i) {
        const qreal grow = radius * i / steps;
        QPainterPath layer;
        const QRectF box = shape.boundingRect().adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2);
        // Only the shape's bounding box is used, with ends rounded to half the shorter side. That
        // suits capsules and circles; a box with small corners would get a capsule's shadow.
        const qreal corner = std::min(box.width(), box.height()) / 2;
        layer.addRoundedRect(box.translated(0, offset), corner, corner);
        painter.setBrush(withAlpha(Qt::black, opacity / steps * 0.9f));
        painter.drawPath(layer);
    }
    painter.restore();
}

} // namespace

// Enter on the number pad arrives with KeypadModifier set, so that one is masked out before asking
// for no modifiers. Ctrl+Return is refused, and auto-repeat too, so a held key presses once.
bool pressesButton(const QKeyEvent* event)
{
    const int key = event->key();
    return (key == Qt::Key_Return || key == Qt::Key_Enter) && !event->isAutoRepeat()
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// True means the key was used and the caller must not pass it on. click() emits the usual clicked
// signal, so connections need no separate case for the keyboard.
bool clickOnReturn(QAbstractButton& button, const QKeyEvent* event)
{
    if (!pressesButton(event))
        return false;
    button.click();
    return true;
}

ToolIcon::ToolIcon(const QString& symbolName, const QString& help, QWidget* parent) : QAbstractButton(parent)
{
    setFixedSize(27, 30);
    setCursor(Qt::PointingHandCursor);
    // As the browser's other buttons: reached with Tab, while a click leaves the focus where it is.
    setFocusPolicy(Qt::TabFocus);
    setSymbol(symbolName, help);
}

// The icon has no text, so help doubles as tooltip and accessible name. Both change with the
// symbol when a button gets another face.
void ToolIcon::setSymbol(const QString& symbolName, const QString& help)
{
    m_symbol = symbolName;
    setToolTip(help);
    setAccessibleName(help);
    update();
}

void ToolIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor colour = isEnabled() ? QColor(Qt::white) : withAlpha(browsercolours::hint(), 0.48f);
    painter.setPen(colour);
    symbol::draw(painter, rect(), m_symbol, 17);
    drawFocusRing(painter, this, 7);
}

void ToolIcon::keyPressEvent(QKeyEvent* event)
{
    if (!clickOnReturn(*this, event))
        QAbstractButton::keyPressEvent(event);
}

ProgressStrip::ProgressStrip(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The owner calls this at every refresh, often with nothing new; equal values return early to save
// a repaint.
void ProgressStrip::setState(bool busy, double progress)
{
    if (busy == m_busy && progress == m_progress)
        return;
    m_busy = busy;
    m_progress = progress;
    update();
}

// A busy strip shows at least 2 percent, so a load that has just begun is visible: at width 1000,
// progress 0 gives 20 pixels and 0.5 gives 500. Adding 0.5 rounds to the nearest pixel. Not busy
// gives 0 whatever the progress, and then only the track is painted.
int ProgressStrip::barWidth() const
{
    if (!m_busy)
        return 0;
    return static_cast<int>(width() * std::max(m_progress, 0.02) + 0.5);
}

void ProgressStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), withAlpha(Qt::white, 0.07f));
    if (const int bar = barWidth())
        painter.fillRect(QRect(0, 0, bar, height()), browsercolours::green());
}

AddressField::AddressField(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(11, 0, 11, 0);
    row->setSpacing(8);
    auto* glass = new SymbolView(u"magnifyingglass"_s, 15, browsercolours::hint(), this);
    row->addWidget(glass, 0, Qt::AlignVCenter);
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setFont(theme::font(13));
    m_edit->setAccessibleName(u"Search or address"_s);
    m_edit->setStyleSheet(u"QLineEdit { background: transparent; color: white; }"_s);
    // The edge that shows the focus is painted by this widget, but the focus belongs to m_edit, so
    // its focus events are watched to trigger the repaint.
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);
    m_clear = new ToolIcon(u"xmark.circle.fill"_s, u"Clear address"_s, this);
    // Hidden by hand at first: the field starts empty, and textChanged comes only with a change.
    m_clear->hide();
    row->addWidget(m_clear, 0, Qt::AlignVCenter);
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) { m_clear->setVisible(!text.isEmpty()); });
}

bool AddressField::focused() const
{
    return m_edit->hasFocus();
}

// setText() moves the cursor to the end and clears the selection and undo history, so setting text
// that is already there would disturb someone typing in the middle of it.
void AddressField::show(const QString& text)
{
    if (m_edit->text() != text)
        m_edit->setText(text);
}

bool AddressField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void AddressField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // A pen one pixel wide is centred on its path; drawing in by half a pixel keeps the line whole
    // and inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    painter.fillPath(shape, withAlpha(Qt::black, 0.31f));
    painter.setPen(QPen(focused() ? browsercolours::green() : withAlpha(Qt::white, 0.12f), 1));
    painter.drawPath(shape);
}

ActionButton::ActionButton(const QString& text, const QString& symbolName, const QSize& size, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbolName), m_size(size), m_text(Qt::white), m_fill(withAlpha(Qt::white, 0.09f))
{
    setText(text);
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    // A stop for Tab, as the window's other buttons are; a click leaves the focus where it is.
    setFocusPolicy(Qt::TabFocus);
}

void ActionButton::setColours(const QColor& text, const QColor& fill)
{
    m_text = text;
    m_fill = fill;
    update();
}

void ActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 9, 9);
    painter.fillPath(shape, m_fill);
    QColor colour = m_text;
    // Only a button without a symbol is dimmed here, to half its alpha. One with a symbol keeps
    // the colours its owner gave it, enabled or not.
    if (!isEnabled() && m_symbol.isEmpty())
        colour.setAlphaF(colour.alphaF() * 0.5f);
    const QFont label = theme::font(13, QFont::DemiBold);
    const QFontMetrics metrics(label);
    const int symbolWidth = m_symbol.isEmpty() ? 0 : 15 + 6;
    const int total = symbolWidth + metrics.horizontalAdvance(text());
    // Symbol, gap and text are centred together. In a button 104 wide with text 56 wide, the group
    // is 21 + 56 = 77, the symbol starts at 13 and the text at 34.
    int x = (width() - total) / 2;
    if (!m_symbol.isEmpty()) {
        painter.setPen(colour);
        symbol::draw(painter, QRect(x, 0, 15, height()), m_symbol, 15);
        x += symbolWidth;
    }
    painter.setFont(label);
    painter.setPen(colour);
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    drawFocusRing(painter, this, 9);
}

void ActionButton::keyPressEvent(QKeyEvent* event)
{
    if (!clickOnReturn(*this, event))
        QAbstractButton::keyPressEvent(event);
}

FloatingButton::FloatingButton(Shape shape, QWidget* parent) : HoverButton(parent), m_shape(shape)
{
    setCursor(Qt::PointingHandCursor);
    // m_shape is set before the body runs, so sizeHint() already knows the face. WA_Hover makes Qt
    // repaint on entering and leaving, which the hover colour needs.
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
}

// The widget is larger than the button one sees, and whoever places it has to allow for the margin
// around the face.
QSize FloatingButton::sizeHint() const
{
    const QSize face = m_shape == Shape::capsule ? QSize(204, 50) : QSize(50, 50);
    return face + QSize(2 * shadowMargin, 2 * shadowMargin);
}

void FloatingButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
    QPainterPath shape;
    shape.addRoundedRect(face, face.height() / 2, face.height() / 2);
    if (m_shape == Shape::capsule) {
        drawShadow(painter, shape, 10, 4, 0.42f);
        painter.fillPath(shape, hovering() ? browsercolours::green() : browsercolours::downloadRest());
        QPainterPath inside;
        // Inset by half the pen's 1.6, so the white edge ends at the rim of the face. The circle
        // below does the same with 1 and a pen of 2.
        const QRectF inner = face.adjusted(0.8, 0.8, -0.8, -0.8);
        inside.addRoundedRect(inner, inner.height() / 2, inner.height() / 2);
        painter.setPen(QPen(withAlpha(Qt::white, 0.88f), 1.6));
        painter.drawPath(inside);
        const QFont label = theme::font(17, QFont::DemiBold);
        const QFontMetrics metrics(label);
        const QString text = u"Download"_s;
        const int arrow = 20;
        // Text, a gap of 12 and the arrow form one group: text 86 wide gives 118, which starts 43
        // into the face of 204.
        const int total = metrics.horizontalAdvance(text) + 12 + arrow;
        const int x = static_cast<int>(face.left() + (face.width() - total) / 2);
        painter.setFont(label);
        painter.setPen(Qt::black);
        painter.drawText(QRect(x, static_cast<int>(face.top()), total, static_cast<int>(face.height())),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
        symbol::draw(painter, QRect(x + total - arrow, static_cast<int>(face.top()), arrow, static_cast<int>(face.height())),
                     u"arrow.down"_s, arrow + 2);
    } else {
        drawShadow(painter, shape, 9, 4, 0.42f);
        painter.fillPath(shape, hovering() ? browsercolours::closeHover() : browsercolours::close());
        QPainterPath inside;
        inside.addEllipse(face.adjusted(1, 1, -1, -1));
        painter.setPen(QPen(Qt::white, 2));
        painter.drawPath(inside);
        painter.setPen(Qt::white);
        symbol::draw(painter, face, u"xmark"_s, 20);
    }
    // The ring follows the face, around its white edge; the shadow's room is not the button.
    // It floats over the page, light or dark, so the white ring has a dark edge of its own.
    if (hasFocus()) {
        // The ring's line runs 3.5 outside the face. The dark stroke of 4 covers 1.5 to 5.5, and
        // the ring colour's stroke of 2, painted after it, covers 2.5 to 4.5, leaving a dark pixel
        // on either side. The margin has to hold those 5.5 pixels or the ring is cut.
        const QRectF ring = face.adjusted(-3.5, -3.5, 3.5, 3.5);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withAlpha(Qt::black, 0.6f), 4));
        painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
        painter.setPen(QPen(theme::focusRing(), 2));
        painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
}

void FloatingButton::keyPressEvent(QKeyEvent* event)
{
    if (!clickOnReturn(*this, event))
        HoverButton::keyPressEvent(event);
}

} // namespace browserview
