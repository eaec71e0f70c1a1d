/*
 * Paints the widgets of the sheet by hand with QPainter and works out the sizes they ask for. The
 * buttons share a base that remembers how focus arrived, and the choice cards add a checked state
 * that a click leaves alone, because nextCheckState() is empty. Size methods and paint methods
 * measure with the same fonts, constants and wrapping, so a number changed in one has to be
 * changed in the other. Setters store their value and then call update(), with updateGeometry() as
 * well where the wanted size may change.
 */
#include "mediatools/view/MediaToolsParts.h"

#include "mediatools/view/MediaTools.h"
#include "platform/TextRules.h"
#include "ui/Controls.h"
#include "ui/Symbol.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

namespace mediaview {

namespace {

constexpr int kTilePadding = 14;
constexpr int kTileSquare = 38;
constexpr int kTileGap = 12;
constexpr int kTileMinimumHeight = 86;

// Replaces whatever alpha the colour had; the two are not multiplied. The colour is taken by
// value, so the caller's copy stays as it was.
QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

QColor secondary()
{
    return withAlpha(Qt::white, 0.72);
}

QFont titleFont()
{
    return theme::font(15, QFont::DemiBold);
}

QFont descriptionFont()
{
    return theme::font(12);
}

// Lays out `text` in at most `lines` lines of `width`; the last line is elided at its end.
QStringList wrapped(const QString& text, const QFont& font, int width, int lines)
{
    QStringList result;
    QTextLayout layout(text, font);
    layout.beginLayout();
    int consumed = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before textStart() and textLength() are read, since setting it
        // is what breaks the line.
        line.setLineWidth(width);
        // On the last permitted line all the remaining text goes to elidedText(), so an ellipsis
        // appears only if the rest does not fit. With `lines` at 2, the first pass stores a line
        // and the second ends here. `lines` must be at least 1: with 0 this never matches and the
        // count has no limit.
        if (result.size() == lines - 1) {
            const QFontMetrics metrics(font);
            result << metrics.elidedText(text.mid(consumed).trimmed(), Qt::ElideRight, width);
            break;
        }
        result << text.mid(line.textStart(), line.textLength()).trimmed();
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    return result;
}

} // namespace

// CardButton

void CardButton::focusInEvent(QFocusEvent* event)
{
    // Any other reason, such as a mouse click or the window becoming active again, clears the
    // flag. Losing focus leaves it alone, because showsFocus() also asks hasFocus().
    const Qt::FocusReason reason = event->reason();
    m_keyboardFocus = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
                      || reason == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

void CardButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // The paint methods dim a disabled button, so the change has to trigger a repaint.
    if (event->type() == QEvent::EnabledChange)
        update();
}

// ChoiceCard

ChoiceCard::ChoiceCard(QWidget* parent) : CardButton(parent)
{
    setCheckable(true);
    // Qt applies the exclusion among auto-exclusive buttons with the same parent, so the parent a
    // card is given decides which cards it competes with.
    setAutoExclusive(true);
}

void ChoiceCard::setSelected(bool selected)
{
    if (isChecked() == selected)
        return;
    // Holds back this card's own signals until the end of the scope, so a selection made by code
    // does not look like a user's toggle. Signals of sibling cards are not blocked.
    const QSignalBlocker quiet(this);
    setChoiceChecked(this, selected);
}

// ToolTile

ToolTile::ToolTile(const QString& symbolName, const QString& title, const QString& description, QWidget* parent)
    : ChoiceCard(parent), m_symbol(symbolName), m_description(description)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Gives only the left edge and width of the text column; top and height are zero and the painter
// sets its own. The left edge is 14 + 38 + 12 = 64, so a tile 290 wide has a column of 290 - 64 -
// 14 = 212. Below a tile width of 118 the column stays at 40.
QRect ToolTile::descriptionRect(int width) const
{
    const int left = kTilePadding + kTileSquare + kTileGap;
    return QRect(left, 0, std::max(40, width - left - kTilePadding), 0);
}

int ToolTile::heightForWidth(int width) const
{
    const QFontMetrics title(titleFont());
    const QFontMetrics description(descriptionFont());
    // Wraps with the same font, column width and limit of two as paintEvent(), so the height
    // reserved fits the lines drawn.
    const int lines = static_cast<int>(wrapped(m_description, descriptionFont(), descriptionRect(width).width(), 2).size());
    const int text = title.height() + 5 + lines * description.lineSpacing();
    // Padding and square need only 28 + 38 = 66, less than the minimum of 86, so the height grows
    // only once the text is taller than 58.
    return std::max(kTileMinimumHeight, 2 * kTilePadding + std::max(kTileSquare, text));
}

QSize ToolTile::sizeHint() const
{
    return QSize(290, heightForWidth(290));
}

QSize ToolTile::minimumSizeHint() const
{
    return QSize(160, kTileMinimumHeight);
}

void ToolTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? (isDown() ? 0.8 : 1.0) : 0.48);
    const QColor& accent = MediaTools::accent();

    // A pen one unit wide is centred on its path, so the half-pixel inset puts the border on whole
    // pixels and keeps it inside the widget.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(selected() ? accent : withAlpha(Qt::white, 0.1), 1));
    painter.setBrush(selected() ? withAlpha(accent, 0.09) : withAlpha(Qt::white, 0.055));
    painter.drawRoundedRect(card, 12, 12);

    const QRect square(kTilePadding, kTilePadding, kTileSquare, kTileSquare);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(accent, 0.1));
    painter.drawRoundedRect(square, 10, 10);
    QFont glyphFont = symbol::font(20);
    glyphFont.setWeight(QFont::Medium);
    painter.setFont(glyphFont);
    painter.setPen(accent);
    painter.drawText(square, Qt::AlignCenter, symbol::glyph(m_symbol));

    // Moves both the top and the bottom down by the padding, so the height stays zero; only the
    // left, right, top and width are used below.
    const QRect column = descriptionRect(width()).adjusted(0, kTilePadding, 0, kTilePadding);
    const QFontMetrics titleMetrics(titleFont());
    int checkWidth = 0;
    if (selected()) {
        // Shortens the title so it ends before the check mark. In a tile 290 wide the column spans
        // 64 to 275, the title gets 212 - 18 = 194 and ends at 257, and the mark starts at 259.
        checkWidth = 18;
        painter.setPen(accent);
        symbol::draw(painter, QRect(column.right() - 16, column.top(), 16, titleMetrics.height()),
                     QStringLiteral("checkmark.circle.fill"), 16);
    }
    painter.setFont(titleFont());
    painter.setPen(Qt::white);
    painter.drawText(QRect(column.left(), column.top(), column.width() - checkWidth, titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(text(), Qt::ElideRight, column.width() - checkWidth));

    painter.setFont(descriptionFont());
    painter.setPen(secondary());
    const QFontMetrics descriptionMetrics(descriptionFont());
    int y = column.top() + titleMetrics.height() + 5;
    for (const QString& line : wrapped(m_description, descriptionFont(), column.width(), 2)) {
        painter.drawText(QRect(column.left(), y, column.width(), descriptionMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += descriptionMetrics.lineSpacing();
    }

    if (showsFocus()) {
        // Undoes the dimming for a pressed tile, so the focus ring keeps its full strength.
        painter.setOpacity(1);
        painter.setPen(QPen(theme::focusRing(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }
}

// CopyChoice

CopyChoice::CopyChoice(const QString& symbolName, const QString& label, QWidget* parent)
    : ChoiceCard(parent), m_symbol(symbolName)
{
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(theme::font(13, QFont::DemiBold));
}

QSize CopyChoice::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The 60 covers the 37 that paintEvent() sets aside for symbol, gap and margins, its 2 of
    // slack on the text, and some air around the group.
    return QSize(metrics.horizontalAdvance(text()) + 60, std::max(32, metrics.height() + 14));
}

void CopyChoice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? (isDown() ? 0.8 : 1.0) : 0.42);
    const QColor& accent = MediaTools::accent();
    const QColor ink = selected() ? accent : QColor(Qt::white);
    painter.setPen(Qt::NoPen);
    painter.setBrush(selected() ? withAlpha(accent, 0.11) : withAlpha(Qt::white, 0.06));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);

    const QFontMetrics metrics(font());
    const int glyph = 15;
    const int gap = 6;
    const int room = width() - glyph - gap - 16;
    // Symbol and text are centred as one group. With a text advance of 100 the hint is 160, room
    // is 123, textWidth is 102 and left is 18. When the text is too long, textWidth equals room
    // and left stays at 8.
    const int textWidth = std::min(metrics.horizontalAdvance(text()) + 2, room);
    const int left = (width() - glyph - gap - textWidth) / 2;
    painter.setPen(ink);
    symbol::draw(painter, QRect(left, 0, glyph, height()), m_symbol, glyph);
    painter.setFont(font());
    painter.drawText(QRect(left + glyph + gap, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(text(), Qt::ElideRight, room));
    if (showsFocus()) {
        painter.setPen(QPen(theme::focusRing(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
}

// SaveButton

SaveButton::SaveButton(QWidget* parent) : CardButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFont(theme::font(13, QFont::DemiBold));
    // The label is drawn without eliding, so the button relies on being given the width from
    // sizeHint(), which leaves 16 on each side of the text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SaveButton::sizeHint() const
{
    return QSize(QFontMetrics(font()).horizontalAdvance(text()) + 32, 34);
}

void SaveButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? (isDown() ? 0.72 : 1.0) : 0.42);
    painter.setPen(Qt::NoPen);
    painter.setBrush(MediaTools::accent());
    painter.drawRoundedRect(QRectF(rect()), 9, 9);
    painter.setPen(Qt::black);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (showsFocus()) {
        painter.setOpacity(1);
        painter.setPen(QPen(theme::focusRing(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 9, 9);
    }
}

// Spinner

Spinner::Spinner(QWidget* parent) : QWidget(parent)
{
    setFixedSize(16, 16);
    // Twelve steps of 80 ms make one turn in just under a second.
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
}

void Spinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The timer runs only between show and hide; m_step is kept, so the spinner goes on from where
    // it stopped.
    m_timer.start();
}

void Spinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With the origin in the centre, each spoke is the same line after a turn of 30 degrees. It
    // reaches 7 plus 0.8 for the round cap, which stays within the half width of 8.
    painter.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < 12; ++i) {
        // Counts how many steps ago a spoke was the leading one; adding 12 keeps the value from
        // going negative. With m_step at 2, spoke 2 has age 0 and alpha 0.9, spoke 1 has age 1 and
        // 0.835, and spoke 3 has age 11 and 0.185.
        const int age = (m_step - i + 12) % 12;
        painter.setPen(QPen(withAlpha(Qt::white, 0.9 - age * 0.065), 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -3.5), QPointF(0, -7));
        painter.rotate(30);
    }
}

// ElidedLabel

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent)
{
    // Ignored makes the layout disregard the hinted width, so a long name cannot widen the sheet;
    // the label takes the space there is and elides.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text)
{
    // File names and folders may hold line breaks and direction controls; the label is one
    // line that reads as the name does.
    const QString line = platform::text::singleLine(text);
    if (m_text == line)
        return;
    // text() returns this cleaned line, while the accessible name below gets the text as it was
    // passed.
    m_text = line;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedLabel::setSymbol(const QString& name, const QColor& colour)
{
    m_symbol = name;
    m_symbolColour = colour;
    updateGeometry();
    update();
}

void ElidedLabel::setColour(const QColor& colour)
{
    m_colour = colour;
    update();
}

// Font height plus a gap of 6, or nothing without a symbol. The hints, the eliding and the
// painting all use it, so the text starts where the measurements assume.
int ElidedLabel::symbolWidth() const
{
    return m_symbol.isEmpty() ? 0 : fontMetrics().height() + 6;
}

// Worked out afresh from the current width, so a resize leaves nothing stale. Eliding in the
// middle keeps both ends of a name, including a file's extension, and the lower bound of 0 covers
// a label narrower than its symbol.
QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(m_text, Qt::ElideMiddle, std::max(0, width() - symbolWidth()));
}

QSize ElidedLabel::sizeHint() const
{
    return QSize(symbolWidth() + fontMetrics().horizontalAdvance(m_text), fontMetrics().height() + 2);
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(symbolWidth() + 20, fontMetrics().height() + 2);
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    int left = 0;
    if (!m_symbol.isEmpty()) {
        const int size = fontMetrics().height();
        painter.setPen(m_symbolColour);
        symbol::draw(painter, QRect(0, 0, size, height()), m_symbol, size);
        left = symbolWidth();
    }
    painter.setFont(font());
    painter.setPen(m_colour);
    painter.drawText(QRect(left, 0, width() - left, height()), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

QWidget* divider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain QWidget child does not fill itself with its palette; with this set, Qt paints the
    // Window colour chosen below.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, withAlpha(Qt::white, 0.12));
    line->setPalette(palette);
    return line;
}

} // namespace mediaview
