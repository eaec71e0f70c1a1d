/*
 * Turns one download item into the pixels of its list row. Content::of() reduces the item to what
 * is shown, height() or estimatedHeight() gives the row's size, layout() places the parts inside a
 * frame, and the paint functions draw from those two results without looking at the item again.
 * The layout and both height functions share the same width arithmetic, so they have to be given
 * the same content and width to agree. Fonts and text measurements are kept in function statics
 * after first use, and Previews keeps decoded thumbnails per item between paints.
 */
#include "library/view/DownloadListLook.h"

#include "library/Item.h"
#include "library/Library.h"
#include "platform/TextRules.h"
#include "ui/Symbol.h"
#include "ui/Theme.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace listlook {

namespace {

constexpr int padX = 14;
constexpr int padY = 12;
constexpr int spacing = 14;
constexpr int lineSpacing = 5;
constexpr int barHeight = 4;
constexpr int failedLines = 3;
// No row shows more characters than this on a line; a title or message of megabytes (a
// history may hold such) is cut before it is shaped, so painting a row stays cheap.
constexpr qsizetype longestShaped = 2000;

int titleHeight()
{
    // Measured on the first call and kept for the life of the process, so the first call must come
    // after the application object exists, as fonts need it.
    static const int value = QFontMetrics(titleFont()).height();
    return value;
}

int statusLineHeight()
{
    static const int value = QFontMetrics(statusFont()).height();
    return value;
}

// Wraps a failure message into at most three lines, the last one elided.
QStringList wrapped(const QString& text, int width)
{
    // The result has at least one entry on every path, since the callers turn its size into a
    // height. With no room at all the text comes back whole as one line.
    QStringList lines;
    if (width <= 0)
        return {text};
    const QFont font = statusFont();
    // The cut text is a prefix of `text`, so positions reported by the layout are valid in both.
    // Three lines of 2000 characters bound the shaping at 6000 characters.
    QTextLayout layout(text.left(longestShaped * failedLines), font);
    QTextOption option;
    // Breaks between words where possible, but splits a word wider than the row, such as a long
    // path or URL, instead of letting it run out of the column.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    int consumed = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line has no extent until its width is set; textLength() is only meaningful after
        // this call.
        line.setLineWidth(width);
        // With two lines stored, the third takes all the remaining text instead of its own share,
        // so the ellipsis appears exactly when something is left out.
        if (lines.size() == failedLines - 1) {
            const QString rest = layout.text().mid(line.textStart());
            lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            consumed = int(text.size());
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    Q_UNUSED(consumed);
    if (lines.isEmpty())
        lines.append(QString());
    return lines;
}

QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

// Counts the bar's 9 pixels (4 high, 5 below) for every row that has not failed, while layout()
// centres only the parts present. When a bar appears, the text shifts inside the row but the row
// keeps its height.
int textColumnHeight(const Content& content, int lines)
{
    int result = titleHeight() + lineSpacing + lines * statusLineHeight();
    // Room for the bar is kept whether or not it shows, so a running row never changes height
    // when its first progress value arrives. A failed row never shows one.
    if (!content.failed)
        result += barHeight + lineSpacing;
    return result;
}

// Must match the steps layout() takes when it places the buttons: 4 pixels between neighbours and
// 14 before the more-actions button. A saved row with media tools needs 30 + 4 + 30 + 14 + 19 =
// 97.
int buttonsWidth(const Content& content)
{
    int width = 0;
    for (const Button button : content.buttons)
        width += buttonSize(button).width() + (width > 0 ? (button == Button::more ? spacing : 4) : 0);
    return width;
}

// What remains between thumbnail and buttons, with a gap on either side. For a 600 pixel row with
// 97 pixels of buttons: 600 - 28 - 84 - 14 - 97 - 14 = 363. Zero when the row is too narrow, which
// the callers handle as one line.
int textWidth(const Content& content, int frameWidth)
{
    return std::max(0, frameWidth - 2 * padX - thumbnailSize.width() - spacing - buttonsWidth(content) - spacing);
}

} // namespace

QString plainTip(const QString& text)
{
    // Empty text stays empty; wrapped in tags it would no longer count as empty, and a blank
    // tooltip could appear.
    if (text.isEmpty())
        return {};
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

QString menuText(const QString& text)
{
    QString result = platform::text::singleLine(text);
    // A single "&" in a menu entry marks the next letter as its shortcut and disappears, so "Q&A"
    // becomes "Q&&A" and is shown as "Q&A".
    result.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return result;
}

// Rows are painted many times a second; their fonts are made once.
QFont titleFont()
{
    static const QFont font = theme::font(14, QFont::Medium);
    return font;
}

QFont statusFont()
{
    static const QFont font = theme::font(12);
    return font;
}

QFont buttonFont()
{
    static const QFont font = theme::font(12, QFont::DemiBold);
    return font;
}

QColor failureColour()
{
    return theme::orange();
}

QColor mediaToolsColour()
{
    return theme::violet();
}

QString buttonText(Button button)
{
    switch (button) {
    case Button::cancel:
        return QStringLiteral("Cancel");
    case Button::retry:
        return QStringLiteral("Retry");
    // The remaining buttons are drawn as symbols. The empty results here and in buttonSymbol()
    // complement each other, and paintButton() relies on that split.
    default:
        return {};
    }
}

QString buttonTip(Button button)
{
    switch (button) {
    case Button::mediaTools:
        return QStringLiteral("Media Tools");
    case Button::showInFinder:
        return QStringLiteral("Show in Finder");
    case Button::more:
        return QStringLiteral("More actions");
    default:
        return {};
    }
}

QString buttonSymbol(Button button)
{
    switch (button) {
    case Button::mediaTools:
        return QStringLiteral("atom");
    case Button::showInFinder:
        return QStringLiteral("folder");
    case Button::more:
        return QStringLiteral("ellipsis");
    default:
        return {};
    }
}

QSize buttonSize(Button button)
{
    switch (button) {
    case Button::cancel: {
        // The caption's width plus 12 pixels on each side. Each caption has its own static, as the
        // two words differ in width; both are measured once because layouts ask for sizes
        // repeatedly.
        static const int width = QFontMetrics(buttonFont()).horizontalAdvance(buttonText(button)) + 24;
        return {width, 26};
    }
    case Button::retry: {
        static const int width = QFontMetrics(buttonFont()).horizontalAdvance(buttonText(button)) + 24;
        return {width, 26};
    }
    case Button::mediaTools:
    case Button::showInFinder:
        return {30, 30};
    case Button::more:
        return {19, 22};
    }
    return {};
}

Content Content::of(const Item& item, const QString& metadata, const QString& format, bool tools,
                    const QPixmap& preview)
{
    Content content;
    content.id = item.id;
    content.title = platform::text::singleLine(item.title);
    content.saved = item.phase == Phase::saved;
    content.failed = item.phase == Phase::failed;
    content.stopping = item.phase == Phase::stopping;
    content.audio = item.isAudio();
    // A bar exists only in the running phase and with a known progress, so a failed row cannot
    // have one. Clamping keeps the filled part inside its track: 1.2 becomes 1.0.
    if (item.phase == Phase::running && item.progress)
        content.bar = std::clamp(*item.progress, 0.0, 1.0);
    if (content.saved) {
        content.status = platform::text::singleLine(metadata);
        // The tip keeps the text as it was given, while the status shown in the row is reduced to
        // one line.
        content.statusTip = metadata;
        content.thumbnailTip = QStringLiteral("Play saved file");
    } else {
        content.status = platform::text::singleLine(item.detail + QStringLiteral("  ·  ") + format);
        content.statusTip = item.detail;
        content.thumbnailTip = item.detail;
    }
    content.preview = preview;
    switch (item.phase) {
    case Phase::waiting:
    case Phase::running:
    // A stopping item keeps its cancel button, so the row does not rearrange itself; layout()
    // marks the button disabled.
    case Phase::stopping:
        content.buttons = {Button::cancel};
        break;
    case Phase::saved:
        if (tools)
            content.buttons.append(Button::mediaTools);
        content.buttons.append(Button::showInFinder);
        break;
    case Phase::failed:
    case Phase::stopped:
        content.buttons = {Button::retry};
        break;
    }
    // Added last for every phase. The wider gap in front of it in buttonsWidth() and layout()
    // depends on it following the phase buttons.
    content.buttons.append(Button::more);
    return content;
}

int height(const Content& content, int width)
{
    int lines = 1;
    // Only a failed status wraps. The wrapping width is the one layout() uses, so both arrive at
    // the same number of lines for a row of equal width.
    if (content.failed)
        lines = int(wrapped(content.status, textWidth(content, width)).size());
    // The taller of thumbnail and text decides, plus 12 pixels above and below, so no row is lower
    // than 48 + 24 = 72.
    return std::max(thumbnailSize.height(), textColumnHeight(content, lines)) + 2 * padY;
}

int estimatedHeight(const Content& content, int width)
{
    int lines = 1;
    const int room = textWidth(content, width);
    // Without room the division below would be by zero; one line is then the answer, as it is in
    // height().
    if (content.failed && room > 0) {
        static const int average = std::max(1, QFontMetrics(statusFont()).averageCharWidth());
        // Computed in 64 bits, since a message of many megabytes times the character width could
        // exceed an int.
        const qint64 length = qint64(content.status.size()) * average;
        // Division rounded up: 100 characters of 7 pixels in a room of 300 give (700 + 299) / 300
        // = 3 lines. The clamp holds the guess to the one to three lines that wrapping can
        // produce.
        lines = int(std::clamp<qint64>((length + room - 1) / room, 1, failedLines));
    }
    return std::max(thumbnailSize.height(), textColumnHeight(content, lines)) + 2 * padY;
}

Geometry layout(const Content& content, const QRect& frame)
{
    Geometry geometry;
    geometry.frame = frame;
    const QRect inner = frame.adjusted(padX, padY, -padX, -padY);
    const int middle = inner.center().y();

    geometry.thumbnail = QRect(QPoint(inner.left(), middle - thumbnailSize.height() / 2), thumbnailSize);

    // QRect::right() is the last pixel inside the rectangle, hence the + 1 here and below. The
    // group starts so far left that its last button ends at the inner edge.
    int x = inner.right() + 1 - buttonsWidth(content);
    for (int index = 0; index < content.buttons.size(); ++index) {
        const Button button = content.buttons.at(index);
        const QSize size = buttonSize(button);
        // The previous button already advanced x by 4, so only the difference to the full 14 pixel
        // gap is added.
        if (button == Button::more && index > 0)
            x += spacing - 4;
        const QRect rect(QPoint(x, middle - size.height() / 2), size);
        // The rectangle stays in place when cancelling is under way; only the enabled flag
        // changes, which paintButton() shows as a dimmed button.
        geometry.buttons.append({button, rect, !(button == Button::cancel && content.stopping)});
        x = rect.right() + 1 + 4;
    }

    const int left = geometry.thumbnail.right() + 1 + spacing;
    const int width = std::max(0, textWidth(content, frame.width()));
    // Other statuses remain a single entry however long they are; drawLine() elides them when
    // painting.
    geometry.statusLines =
        content.failed ? wrapped(content.status, width) : QStringList{content.status};
    const int lines = int(geometry.statusLines.size());
    // Uses the bar only if there is one, so title and status are centred as a pair without it. Its
    // appearance moves the title up, which is why baseSignature() records it.
    const int column = titleHeight() + lineSpacing + lines * statusLineHeight()
        + (content.bar ? barHeight + lineSpacing : 0);
    int y = middle - column / 2;
    geometry.title = QRect(left, y, width, titleHeight());
    y += titleHeight() + lineSpacing;
    if (content.bar) {
        geometry.bar = QRect(left, y, width, barHeight);
        y += barHeight + lineSpacing;
    }
    geometry.status = QRect(left, y, width, lines * statusLineHeight());
    return geometry;
}

void paintFrame(QPainter& painter, const QRect& frame, bool hover)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(theme::white(), hover ? 0.07 : 0.045));
    painter.drawRoundedRect(QRectF(frame), 9, 9);
    painter.restore();
}

void paintCurrent(QPainter& painter, const QRect& frame)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::lime(), 1.5));
    painter.setBrush(Qt::NoBrush);
    // Inset by half the pen's width, so the whole stroke lies inside the frame and is not cut off
    // at the row's edge.
    painter.drawRoundedRect(QRectF(frame).adjusted(0.75, 0.75, -0.75, -0.75), 9, 9);
    painter.restore();
}

void paintThumbnail(QPainter& painter, const QRect& rect, const Content& content, bool hover, bool pressed)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect), 6, 6);
    // Applies to everything drawn until the restore, so a preview's corners are rounded too. The
    // tint filled next remains visible beside a preview that does not cover the whole box.
    painter.setClipPath(clip);
    painter.fillPath(clip, withAlpha(theme::lime(), 0.10));

    if (!content.preview.isNull()) {
        // The size in logical pixels, not image pixels. A square preview decoded for ratio 2 holds
        // 96 x 96 pixels but takes up 48 x 48, and is centred with 18 pixels free on each side.
        const QSizeF size = content.preview.deviceIndependentSize();
        const QRectF target(QPointF(rect.x() + (rect.width() - size.width()) / 2.0,
                                    rect.y() + (rect.height() - size.height()) / 2.0),
                            size);
        painter.drawPixmap(target, content.preview, QRectF(content.preview.rect()));
    } else {
        painter.setPen(withAlpha(theme::lime(), 0.65));
        symbol::draw(painter, rect, content.audio ? QStringLiteral("waveform") : QStringLiteral("film"), 27);
    }

    if (content.saved) {
        const qreal diameter = 12 + 2 * 8;
        const QRectF circle(rect.center().x() + 0.5 - diameter / 2, rect.center().y() + 0.5 - diameter / 2,
                            diameter, diameter);
        painter.setPen(Qt::NoPen);
        // The disc behind the play symbol is darkest when pressed and lighter under the pointer
        // than at rest; pressed wins over hover.
        painter.setBrush(withAlpha(theme::black(), pressed ? 0.7 : hover ? 0.45 : 0.55));
        painter.drawEllipse(circle);
        painter.setPen(theme::white());
        symbol::draw(painter, circle, QStringLiteral("play.fill"), 14);
    }
    painter.restore();
}

namespace {

// One line of plain text, elided at the right edge; shaped once when it fits, which is the
// usual case and the one a progress update repaints many times a second.
void drawLine(QPainter& painter, const QFont& font, const QRect& box, const QString& whole)
{
    const QString text = whole.left(longestShaped);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough not to limit the line, so naturalTextWidth() gives the text's full width for the
    // comparison with the box.
    if (line.isValid())
        line.setLineWidth(1e6);
    layout.endLayout();
    const QFontMetrics metrics(font);
    const qreal top = box.top() + (box.height() - metrics.height()) / 2.0;
    if (line.isValid() && line.naturalTextWidth() <= box.width()) {
        layout.draw(&painter, QPointF(box.left(), top));
        return;
    }
    // drawText() takes the baseline where the layout takes the top, hence the added ascent. It
    // also uses the painter's own font, so callers must set the same font on the painter as they
    // pass in.
    painter.drawText(QPointF(box.left(), top + metrics.ascent()),
                     metrics.elidedText(text, Qt::ElideRight, box.width()));
}

} // namespace

void paintTitle(QPainter& painter, const Geometry& geometry, const Content& content)
{
    painter.save();
    painter.setPen(theme::white());
    painter.setFont(titleFont());
    drawLine(painter, titleFont(), geometry.title, content.title);
    painter.restore();
}

void paintProgress(QPainter& painter, const Geometry& geometry, const Content& content)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (content.bar) {
        const QRectF track(geometry.bar);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(theme::white(), 0.10));
        painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        const qreal filled = track.width() * *content.bar;
        if (filled > 0) {
            painter.setBrush(theme::lime());
            // A fill narrower than its height could not keep its round ends. On a 400 pixel track,
            // progress 0.005 would be 2 pixels and is drawn as 4; zero progress draws no fill at
            // all.
            painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(std::max(filled, track.height()), track.height())),
                                    track.height() / 2, track.height() / 2);
        }
    }

    painter.setFont(statusFont());
    painter.setPen(content.failed ? failureColour() : theme::muted());
    const int lineHeight = statusLineHeight();
    int y = geometry.status.top();
    // The lines come from layout(), already broken for this width, so painting neither wraps again
    // nor can disagree with the height reserved for them.
    for (const QString& line : geometry.statusLines) {
        drawLine(painter, statusFont(), QRect(geometry.status.left(), y, geometry.status.width(), lineHeight), line);
        y += lineHeight;
    }
    painter.restore();
}

void paintText(QPainter& painter, const Geometry& geometry, const Content& content)
{
    paintTitle(painter, geometry, content);
    paintProgress(painter, geometry, content);
}

void paintButton(QPainter& painter, const Placed& button, bool hover, bool pressed, bool focus)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF rect(button.rect);
    // Disabled is tested first, so a disabled button looks the same whether or not it is pressed.
    // The opacity applies to background and content alike.
    painter.setOpacity(!button.enabled ? 0.42 : pressed ? 0.72 : 1.0);
    const bool active = hover && button.enabled;

    switch (button.button) {
    case Button::cancel:
    case Button::retry:
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(theme::white(), active ? 0.14 : 0.09));
        painter.drawRoundedRect(rect, 8, 8);
        painter.setPen(theme::white());
        painter.setFont(buttonFont());
        painter.drawText(rect, Qt::AlignCenter, buttonText(button.button));
        break;
    case Button::mediaTools:
    case Button::showInFinder:
        if (active) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(theme::white(), 0.08));
            painter.drawRoundedRect(rect, 7, 7);
        }
        painter.setPen(button.button == Button::mediaTools ? mediaToolsColour()
                                                           : (active ? theme::white() : theme::muted()));
        symbol::draw(painter, rect, buttonSymbol(button.button), 18);
        break;
    case Button::more: {
        if (active) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(theme::white(), 0.08));
            painter.drawRoundedRect(rect, 6, 6);
        }
        painter.setPen(active ? theme::white() : theme::muted());
        // Moves the origin to the button's centre before turning, so the ellipsis rotates in place
        // and stands upright. The square drawn next is centred on that origin.
        painter.translate(rect.center());
        painter.rotate(90);
        symbol::draw(painter, QRectF(-11, -11, 22, 22), buttonSymbol(button.button), 18);
        break;
    }
    }
    // Undoes the opacity and the rotation before the focus ring, which is drawn at full strength
    // in the row's own coordinates.
    painter.restore();

    if (focus) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(withAlpha(theme::lime(), 0.7), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect.adjusted(0.75, 0.75, -0.75, -0.75), 7, 7);
        painter.restore();
    }
}

void paintBase(QPainter& painter, const Content& content, const Geometry& geometry)
{
    // Hover, pressed and focus are all off, so the picture depends only on the content and the
    // geometry and can be reused until baseSignature() changes.
    paintFrame(painter, geometry.frame, false);
    paintThumbnail(painter, geometry.thumbnail, content, false, false);
    paintTitle(painter, geometry, content);
    for (const Placed& button : geometry.buttons)
        paintButton(painter, button, false, false, false);
}

QString baseSignature(const Content& content, const Geometry& geometry)
{
    QString signature = content.title;
    signature += QChar(0x1F);
    signature += QString::number(geometry.frame.width()) + QLatin1Char(',') + QString::number(geometry.frame.height());
    signature += QLatin1Char(content.saved ? 's' : '-');
    signature += QLatin1Char(content.audio ? 'a' : '-');
    // The bar and the number of status lines move the title.
    signature += QLatin1Char(content.bar ? 'b' : '-');
    signature += QString::number(geometry.statusLines.size());
    // Identifies the pixmap without comparing pixels: a newly decoded preview brings a new key,
    // while null pixmaps share one.
    signature += QString::number(content.preview.cacheKey());
    for (const Placed& button : geometry.buttons)
    {
        // Kind and state of each button, in order. This also covers a cancel button that becomes
        // disabled while the item is stopping.
        signature += QLatin1Char(char('0' + int(button.button)));
        signature += QLatin1Char(button.enabled ? 'e' : 'd');
    }
    return signature;
}

QPixmap Previews::get(const QUuid& id, qreal ratio)
{
    const auto bytes = m_library->previews().constFind(id);
    if (bytes == m_library->previews().constEnd()) {
        // The library no longer holds a preview for this item, so the decoded copy is dropped as
        // well.
        m_cache.remove(id);
        return {};
    }
    auto found = m_cache.find(id);
    // Compares buffers by identity, which costs nothing however large the image is. The entry
    // holds its own reference to the bytes, so that buffer cannot be freed and its address reused
    // for other data. A change of ratio, as when moving to another screen, also causes a new
    // decode.
    if (found != m_cache.end() && found->ratio == ratio && found->source.isSharedWith(*bytes))
        return found->pixmap;

    Entry entry;
    entry.source = *bytes;
    entry.ratio = ratio;
    // Bytes that do not decode leave a null pixmap here, so the placeholder shows and the
    // bytes are not decoded again on every paint.
    const QImage image = QImage::fromData(*bytes);
    if (!image.isNull()) {
        // The box in device pixels: 84 x 48 becomes 168 x 96 at ratio 2. Setting the same ratio on
        // the pixmap afterwards brings its logical size back within 84 x 48.
        const QSize box = thumbnailSize * ratio;
        QImage scaled = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        entry.pixmap = QPixmap::fromImage(scaled);
        entry.pixmap.setDevicePixelRatio(ratio);
    }
    // One entry per item: a decode for a new ratio or new bytes replaces the previous one.
    m_cache.insert(id, entry);
    return entry.pixmap;
}

} // namespace listlook
