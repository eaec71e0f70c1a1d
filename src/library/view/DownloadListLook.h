#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

class Library;
class QPainter;
struct Item;

// How one row of the download list looks. The delegate paints every row from it and the
// live row (the one under the pointer or with focus) paints the same pixels with real buttons
// on top, so a row looks the same whichever of the two draws it.
namespace listlook {

// A tooltip that shows outside text literally: tooltips otherwise guess at rich text.
QString plainTip(const QString& text);
// A menu entry's text: one line, and "&" shown as itself rather than as a mnemonic.
QString menuText(const QString& text);

enum class Button { cancel, retry, mediaTools, showInFinder, more };

// Everything a row shows of its item, decided once per paint.
struct Content {
    QUuid id;
    QString title;
    QString status;
    QString statusTip;
    QString thumbnailTip;
    bool saved = false;
    bool failed = false;
    bool audio = false;
    bool stopping = false;
    std::optional<double> bar; // shown only while running with a progress value
    QPixmap preview;           // null: the placeholder symbol
    QList<Button> buttons;     // phase buttons, then the more-actions menu

    static Content of(const Item& item, const QString& metadata, const QString& format, bool tools,
                      const QPixmap& preview);
};

struct Placed {
    Button button;
    QRect rect;
    bool enabled = true;
};

struct Geometry {
    QRect frame;
    QRect thumbnail;
    QRect title;
    QRect bar;
    QRect status;
    QStringList statusLines;
    QList<Placed> buttons;
};

// The gap between rows and the padding around the list.
constexpr int rowGap = 6;
constexpr int listPadding = 10;
constexpr QSize thumbnailSize{84, 48};

QFont titleFont();
QFont statusFont();
QFont buttonFont();
QColor failureColour();
QColor mediaToolsColour();

QString buttonText(Button button);
QString buttonTip(Button button);
QString buttonSymbol(Button button);
QSize buttonSize(Button button);

// The height of a row of `width` pixels.
int height(const Content& content, int width);
// A cheap guess at height(): a failed row's lines from its message's length and the font's
// average character width, without wrapping it.
int estimatedHeight(const Content& content, int width);
Geometry layout(const Content& content, const QRect& frame);

// The outline of the row the keyboard is on.
void paintCurrent(QPainter& painter, const QRect& rect);
void paintFrame(QPainter& painter, const QRect& frame, bool hover);
void paintThumbnail(QPainter& painter, const QRect& rect, const Content& content, bool hover, bool pressed);
void paintText(QPainter& painter, const Geometry& geometry, const Content& content);
void paintTitle(QPainter& painter, const Geometry& geometry, const Content& content);
// The parts a progress event changes: the bar and the status line.
void paintProgress(QPainter& painter, const Geometry& geometry, const Content& content);
void paintButton(QPainter& painter, const Placed& button, bool hover, bool pressed, bool focus);
// Everything of the resting row but the bar and the status line, and a text that changes
// whenever that part would look different, so it can be kept as a picture.
void paintBase(QPainter& painter, const Content& content, const Geometry& geometry);
QString baseSignature(const Content& content, const Geometry& geometry);

// Decoded preview images of one list, scaled for the thumbnail, by item id.
class Previews {
public:
    explicit Previews(Library* library) : m_library(library) {}
    QPixmap get(const QUuid& id, qreal ratio);
    void forget(const QUuid& id) { m_cache.remove(id); }
    void clear() { m_cache.clear(); }

private:
    struct Entry {
        QByteArray source;
        qreal ratio = 1;
        QPixmap pixmap;
    };
    Library* m_library;
    QHash<QUuid, Entry> m_cache;
};

} // namespace listlook
