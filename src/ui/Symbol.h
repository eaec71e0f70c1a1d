#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QPainter;
class QRectF;

// Draws the icons the views name by their SF Symbols names, from the Material Icons font.
namespace symbol {

// Whether the name is in the table and the installed font has its glyph.
bool available(const QString& name);
// The glyph as text for a font from `font()`. A name outside the table gives "?", never an
// empty string, so the gap shows on screen while the tests fail on it.
QString glyph(const QString& name);
// The icon font at a pixel size; the font file is registered once per process.
QFont font(int pixelSize);
// Draws the symbol in the painter's pen, centred in `box`: the same pixels as its glyph drawn
// as text in `font(pixelSize)` with Qt::AlignCenter, without laying text out. Every size on
// the GUI thread is drawn from one face, so a new size costs no font match and no shaping.
// The painter's font is left as it was.
void draw(QPainter& painter, const QRectF& box, const QString& name, int pixelSize);
// The symbol drawn centred in a square of `pixelSize`, at the given device pixel ratio.
QPixmap pixmap(const QString& name, const QColor& colour, int pixelSize, qreal ratio = 1.0);
// An icon with the symbol in `colour` (normal) and dimmed (disabled).
QIcon icon(const QString& name, const QColor& colour, int pixelSize);

} // namespace symbol

// A symbol as a small widget of a fixed frame, drawn at its centre.
class SymbolView : public QWidget {
    Q_OBJECT

public:
    SymbolView(const QString& name, int pixelSize, const QColor& colour, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    QColor colour() const { return m_colour; }
    void setName(const QString& name);
    void setColour(const QColor& colour);
    void setPixelSize(int pixelSize);
    void setFrame(const QSize& frame);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    int m_pixelSize;
    QColor m_colour;
    QSize m_frame;
};
