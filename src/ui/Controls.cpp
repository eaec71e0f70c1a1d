/*
 * Sizes and paints small buttons, switches and labels in the theme's colours. In LabelButton and
 * MenuButton, sizeHint adds up the same icon, text and gap widths that paintEvent later steps
 * through, so a change to one needs the same change in the other. The focusable controls finish
 * painting with drawFocusRing, over whatever face they drew. setChoiceChecked stands apart: it
 * works on any QAbstractButton and moves the checked state, the Tab stop and the keyboard focus of
 * a row together.
 */
#include "ui/Controls.h"

#include "ui/Symbol.h"
#include "ui/Theme.h"

#include <QActionEvent>
#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

namespace {

// The same two values as in ActionStyle::opacity, so these controls dim exactly as the action
// buttons do.
constexpr qreal kPressedOpacity = 0.72;
constexpr qreal kDisabledOpacity = 0.42;

qreal buttonOpacity(const QAbstractButton* button)
{
    if (!button->isEnabled())
        return kDisabledOpacity;
    return button->isDown() ? kPressedOpacity : 1.0;
}

// Room around a control's face for its focus ring.
constexpr int kRingRoom = 3;

} // namespace

void drawFocusRing(QPainter& painter, const QWidget* widget, qreal radius)
{
    if (!widget->hasFocus() || widget->focusPolicy() == Qt::NoFocus)
        return;
    painter.save();
    // The caller may have dimmed the painter for a pressed or disabled control; the ring is drawn
    // at full strength all the same, and the save and restore hand the painter back as it was.
    painter.setOpacity(1.0);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::focusRing(), 1.5));
    painter.setBrush(Qt::NoBrush);
    // Half of the 1.5 pen is 0.75, so this inset puts the stroke's outer edge on the widget's
    // edge, where it is not cut off.
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    painter.restore();
}

namespace {

// The chosen one of a row of exclusive choices is the row's one Tab stop, as a chosen radio
// button is: Tab enters the row there, and the arrows choose from it. (Qt makes the one that
// had the focus last the stop, so Tab could land beside the choice and the first arrow only
// moved.) A keyboard already in the row moves to the choice with it.
void takeTabStop(QAbstractButton* chosen)
{
    QWidget* parent = chosen->parentWidget();
    if (!parent)
        return;
    QWidget* focus = QApplication::focusWidget();
    bool keyboardInRow = false;
    // The search takes in all descendants of the parent, not just direct children, so two separate
    // rows of choices each need a parent of their own.
    for (QAbstractButton* other : parent->findChildren<QAbstractButton*>()) {
        if (other == chosen || !other->autoExclusive() || !other->isCheckable())
            continue;
        keyboardInRow = keyboardInRow || other == focus;
        // Only the Tab bit goes: a button that also takes focus by click keeps that. Losing the
        // bit does not take the focus away from a button that has it, so the focus is moved below.
        other->setFocusPolicy(Qt::FocusPolicy(other->focusPolicy() & ~Qt::TabFocus));
    }
    chosen->setFocusPolicy(Qt::FocusPolicy(chosen->focusPolicy() | Qt::TabFocus));
    if (keyboardInRow)
        chosen->setFocus(Qt::TabFocusReason);
}

} // namespace

void setChoiceChecked(QAbstractButton* button, bool checked)
{
    // Qt ignores setChecked(false) on the checked button of an exclusive row, so only that case
    // needs the detour below. A button that is already checked still passes through takeTabStop,
    // which puts the Tab stop right even when the checked state does not change.
    if (checked || !button->isChecked() || !button->autoExclusive()) {
        button->setChecked(checked);
        if (checked && button->autoExclusive())
            takeTabStop(button);
        return;
    }
    // With exclusivity off for a moment the button can be unchecked, leaving the row with no
    // choice. Signals are not blocked, so toggled is still emitted, and the button keeps its Tab
    // stop.
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(true);
}

SymbolButton::SymbolButton(const QString& symbolName, int pixelSize, const QSize& frame, QWidget* parent)
    : HoverButton(parent), m_symbol(symbolName), m_pixelSize(pixelSize), m_frame(frame), m_colour(theme::muted())
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

// QToolButton::setMenu adds the menu's own action to the button, so attaching a menu arrives here
// as ActionAdded. The base class goes first to do its own handling.
void SymbolButton::actionEvent(QActionEvent* event)
{
    HoverButton::actionEvent(event);
    // An attached menu opens on the click itself. Without one the mode stays delayed: an
    // instantly popping tool button offers assistive tools no press action.
    if (event->type() == QEvent::ActionAdded && menu())
        setPopupMode(QToolButton::InstantPopup);
}

void SymbolButton::setColour(const QColor& colour)
{
    m_colour = colour;
    update();
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(buttonOpacity(this));
    if (hovering() && isEnabled()) {
        QColor wash = theme::white();
        wash.setAlphaF(0.07f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawRoundedRect(QRectF(rect()), 7, 7);
    }
    painter.setPen(hovering() && isEnabled() ? m_colour.lighter(125) : m_colour);
    symbol::draw(painter, rect(), m_symbol, m_pixelSize);
    drawFocusRing(painter, this, 7);
}

LabelButton::LabelButton(const QString& text, const QString& symbolName, QWidget* parent)
    : QToolButton(parent), m_symbol(symbolName), m_colour(theme::muted())
{
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFont(theme::font(14, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

void LabelButton::setColour(const QColor& colour)
{
    m_colour = colour;
    update();
}

void LabelButton::setBadge(int count)
{
    if (count == m_badge)
        return;
    m_badge = count;
    updateGeometry();
    update();
}

void LabelButton::setInset(int inset)
{
    m_inset = inset;
    updateGeometry();
}

void LabelButton::setSpacing(int spacing)
{
    m_spacing = spacing;
    updateGeometry();
}

int LabelButton::badgeDiameter() const
{
    const QFontMetrics metrics(theme::font(11, QFont::Bold));
    const int text = qMax(metrics.horizontalAdvance(QString::number(m_badge)), metrics.height());
    return text + 2 * 4;
}

QSize LabelButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Needs a font set in pixels: pixelSize() is -1 for one set in points. At 14 pixels the icon
    // is 16, so with no inset a text 50 wide gives 16 + 6 + 50 = 72, and a badge of 21 adds 6 + 21
    // for 99.
    const int iconSize = font().pixelSize() + 2;
    int width = 2 * m_inset + iconSize + 6 + metrics.horizontalAdvance(text());
    int height = qMax(metrics.height(), iconSize) + 8;
    if (m_badge > 0) {
        width += m_spacing + badgeDiameter();
        height = qMax(height, badgeDiameter());
    }
    return {width, height};
}

void LabelButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(buttonOpacity(this));

    const QFontMetrics metrics(font());
    const int iconSize = font().pixelSize() + 2;
    int x = m_inset;
    painter.setPen(m_colour);
    symbol::draw(painter, QRect(x, (height() - iconSize) / 2, iconSize, iconSize), m_symbol, iconSize);
    x += iconSize + 6;
    painter.setFont(font());
    const int textWidth = metrics.horizontalAdvance(text());
    // One spare pixel keeps the last glyph from being clipped; x then moves on by the bare text
    // width, as sizeHint counts it.
    painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    x += textWidth;
    if (m_badge > 0) {
        x += m_spacing;
        const int diameter = badgeDiameter();
        const QRect circle(x, (height() - diameter) / 2, diameter, diameter);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::lime());
        painter.drawEllipse(circle);
        painter.setPen(theme::ink());
        painter.setFont(theme::font(11, QFont::Bold));
        painter.drawText(circle, Qt::AlignCenter, QString::number(m_badge));
    }
    drawFocusRing(painter, this, 6);
}

MenuButton::MenuButton(int maximumWidth, QWidget* parent) : HoverButton(parent), m_maximumWidth(maximumWidth)
{
    setFont(theme::font(14, QFont::DemiBold));
    setPopupMode(QToolButton::InstantPopup);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMaximumWidth(maximumWidth);
    setFocusPolicy(Qt::TabFocus);
}

void MenuButton::setFace(const QString& title, const QString& value)
{
    // Set before the early return, so a new title with an unchanged value still reaches assistive
    // tools.
    setAccessibleName(title + QLatin1Char(' ') + value);
    if (value == m_value)
        return;
    m_value = value;
    setText(value);
    updateGeometry();
    update();
}

QSize MenuButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The 14 is the chevron's 8 and its gap of 6 in paintEvent; the 4 is slack. A value 60 wide
    // asks for 78, which leaves it 64 when painted, so it is cut short only when the button is
    // narrower than it asks for.
    const int width = metrics.horizontalAdvance(m_value) + 4 + 14;
    return {qMin(width, m_maximumWidth), metrics.height() + 6};
}

QSize MenuButton::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return {qMin(48, m_maximumWidth), metrics.height() + 6};
}

void MenuButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(buttonOpacity(this));
    const QFontMetrics metrics(font());
    const int chevron = 8;
    const int textSpace = width() - chevron - 6;
    const QString shown = metrics.elidedText(m_value, Qt::ElideRight, textSpace);
    const int textWidth = metrics.horizontalAdvance(shown);
    // Centres text and chevron as one group; the lower bound keeps the start inside the button
    // when even the shortened text does not fit.
    const int left = qMax(0, (width() - textWidth - chevron - 6) / 2);
    painter.setPen(hovering() ? theme::white() : theme::faceText());
    painter.setFont(font());
    painter.drawText(QRect(left, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);

    // A small down chevron, the usual mark of a pull-down menu.
    const qreal cx = left + textWidth + 6 + chevron / 2.0;
    const qreal cy = height() / 2.0 + 1;
    QPainterPath path;
    path.moveTo(cx - 3.5, cy - 2);
    path.lineTo(cx, cy + 1.8);
    path.lineTo(cx + 3.5, cy - 2);
    QPen pen(hovering() ? theme::lime() : theme::muted(), 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawPath(path);
    drawFocusRing(painter, this, 5);
}

Switch::Switch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

void Switch::setSmall(bool small)
{
    if (small == m_small)
        return;
    m_small = small;
    updateGeometry();
    update();
}

void Switch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A press shows in the knob's colour instead, so only the disabled state dims the whole
    // switch.
    painter.setOpacity(isEnabled() ? 1.0 : kDisabledOpacity);
    // The track sits inside a margin that leaves the focus ring room of its own.
    const QRectF track = QRectF(rect()).adjusted(kRingRoom, kRingRoom, -kRingRoom, -kRingRoom);
    const qreal radius = track.height() / 2;
    QColor off = theme::white();
    off.setAlphaF(0.16f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? theme::lime() : off);
    painter.drawRoundedRect(track, radius, radius);
    const qreal knob = track.height() - 4;
    // The knob keeps 2 from the track's edge on every side. At 44 × 28 the track is 38 × 22 and
    // the knob 18, so its left edge is at 5 when off and at 41 - 18 - 2 = 21 when on.
    const qreal x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    painter.setBrush(isDown() ? theme::knobPressed() : theme::white());
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    drawFocusRing(painter, this, radius + kRingRoom);
}

CheckBox::CheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

QSize CheckBox::sizeHint() const
{
    // Adds just what paintEvent takes off again, 5 at each side and 3 above and below, so the
    // style still gets the full size it asked for.
    return QCheckBox::sizeHint() + QSize(2 * kRingRoom + 4, 2 * kRingRoom);
}

void CheckBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Fusion's own focus mark is too faint on the dark theme; the ring replaces it.
    option.state &= ~QStyle::State_HasFocus;
    option.rect = rect().adjusted(kRingRoom + 2, kRingRoom, -kRingRoom - 2, -kRingRoom);
    style()->drawControl(QStyle::CE_CheckBox, &option, &painter, this);
    drawFocusRing(painter, this, 6);
}

Divider::Divider(int height, QWidget* parent) : QWidget(parent), m_height(height)
{
    setFixedSize(1, height);
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor colour = theme::white();
    colour.setAlphaF(0.14f);
    painter.fillRect(rect(), colour);
}

SwitchRow::SwitchRow(const QString& text, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    m_label = new QLabel(text, this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(m_label, 1, Qt::AlignVCenter);
    m_switch = new Switch(this);
    m_switch->setSmall(true);
    m_switch->setAccessibleName(text);
    row->addWidget(m_switch, 0, Qt::AlignVCenter | Qt::AlignRight);
    setMinimumHeight(22);
    // The state, not the click: an assistive tool's Toggle changes it without one.
    connect(m_switch, &QAbstractButton::toggled, this, &SwitchRow::toggled);
}

bool SwitchRow::isChecked() const
{
    return m_switch->isChecked();
}

void SwitchRow::setChecked(bool checked)
{
    // Blocks the switch's own signal, so nothing is passed on through the row's toggled. The
    // switch still repaints, and the blocker lifts on return.
    const QSignalBlocker quiet(m_switch);
    m_switch->setChecked(checked);
}

OneLineLabel::OneLineLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // The text's width must not count in the layout, or a long text would widen the window instead
    // of being cut short.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString OneLineLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void OneLineLabel::paintEvent(QPaintEvent*)
{
    // Paints without QLabel's own drawing, which would show the uncut text. Measuring and drawing
    // share contentsRect, so the shortened text fits.
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shownText());
}

NoteText::NoteText(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    // Must come before setText, which works out the line height from the current font. A later
    // font change takes effect on the spacing only at the next setText.
    setFont(theme::font(12));
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, theme::muted());
    setPalette(colours);
    setText(text);
}

// Hides QLabel::setText, which is not virtual: a call through a QLabel pointer would skip the
// escaping and leave text() at the old value.
void NoteText::setText(const QString& text)
{
    m_text = text;
    // A label has no line spacing of its own; the rich-text line height adds the extra 3.
    const int height = QFontMetrics(font()).lineSpacing() + 3;
    // Escaping comes before the line breaks are put in, or their tags would be shown as text. The
    // text is filled in last, so a percent sign followed by a digit inside it is left alone.
    QLabel::setText(QStringLiteral("<div style=\"line-height: %1px;\">%2</div>")
                        .arg(height)
                        .arg(text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
}
