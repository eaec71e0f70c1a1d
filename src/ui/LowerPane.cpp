#include "ui/LowerPane.h"

#include "ui/Theme.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr qreal kRadius = 16;
// The side of a corner piece: the rounded corner and a little of the straight edge past it.
constexpr int kCorner = 18;

// The window colour outside the rounded corners (a smooth clip) and the hairline along the
// edge, drawn straight onto `painter` for `bounds`.
void drawFrame(QPainter& painter, const QRectF& bounds)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outside;
    outside.addRect(bounds);
    QPainterPath inside;
    inside.addRoundedRect(bounds, kRadius, kRadius);
    painter.fillPath(outside.subtracted(inside), theme::ink());
    QPen pen(theme::line(), 1);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

// Drawn above the content. The pane is repainted under it whenever a row changes, and
// stroking the whole outline each time cost a millisecond or more, so the frame of a small
// square is drawn once per pixel ratio and its corners and edges are laid along the pane:
// the same pixels, since the outline is the same shape at each corner and straight between.
class PaneFrame : public QWidget {
public:
    explicit PaneFrame(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const int w = width();
        const int h = height();
        // The pieces are laid pixel on pixel only at a whole number of device pixels to one.
        const QTransform device = painter.deviceTransform();
        const qreal ratio = device.m11();
        const bool whole = device.type() <= QTransform::TxScale && device.m22() == ratio && ratio >= 1
            && ratio == std::floor(ratio) && device.dx() == std::floor(device.dx())
            && device.dy() == std::floor(device.dy());
        if (w < 2 * kCorner || h < 2 * kCorner || !whole) {
            drawFrame(painter, QRectF(rect()));
            return;
        }
        if (m_piece.isNull() || m_piece.devicePixelRatio() != ratio) {
            m_piece = QImage(QSize(2 * kCorner + 1, 2 * kCorner + 1) * ratio, QImage::Format_ARGB32_Premultiplied);
            m_piece.setDevicePixelRatio(ratio);
            m_piece.fill(Qt::transparent);
            QPainter piece(&m_piece);
            drawFrame(piece, QRectF(0, 0, 2 * kCorner + 1, 2 * kCorner + 1));
        }
        // Parts of the piece, in its logical pixels, laid at the pane's.
        const auto lay = [&](const QRect& target, const QRect& source) {
            painter.drawImage(target, m_piece,
                              QRectF(source.topLeft() * ratio, source.size() * ratio));
        };
        const int c = kCorner;
        const int far = 2 * kCorner + 1 - c;
        lay(QRect(0, 0, c, c), QRect(0, 0, c, c));
        lay(QRect(w - c, 0, c, c), QRect(far, 0, c, c));
        lay(QRect(0, h - c, c, c), QRect(0, far, c, c));
        lay(QRect(w - c, h - c, c, c), QRect(far, far, c, c));
        // The edges between: the piece's middle row and column, one pixel deep.
        lay(QRect(c, 0, w - 2 * c, 1), QRect(c, 0, 1, 1));
        lay(QRect(c, h - 1, w - 2 * c, 1), QRect(c, 2 * kCorner, 1, 1));
        lay(QRect(0, c, 1, h - 2 * c), QRect(0, c, 1, 1));
        lay(QRect(w - 1, c, 1, h - 2 * c), QRect(2 * kCorner, c, 1, 1));
    }

private:
    QImage m_piece;
};

} // namespace

LowerPane::LowerPane(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_frame = new PaneFrame(this);
    m_frame->raise();
}

void LowerPane::setContent(QWidget* content)
{
    if (m_content) {
        // The pane is often switched from inside a callback of the view being replaced (the
        // list's "open the browser", the browser's close button, a paste that queues at once),
        // so that view must outlive the call that is still running in it.
        layout()->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    if (content) {
        content->setParent(this);
        layout()->addWidget(content);
        content->show();
    }
    m_frame->raise();
}

void LowerPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_frame->setGeometry(rect());
    m_frame->raise();
}
