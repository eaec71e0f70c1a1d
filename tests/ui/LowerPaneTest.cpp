#include "ui/LowerPane.h"
#include "ui/Theme.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <gtest/gtest.h>

namespace {

// The pane's frame as it is meant to look: the window colour outside corners of radius 16
// and a hairline along the edge, stroked in one go.
QImage expectedFrame(const QSize& size, qreal ratio)
{
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(QPointF(0, 0), QSizeF(size));
    QPainterPath outside;
    outside.addRect(bounds);
    QPainterPath inside;
    inside.addRoundedRect(bounds, 16, 16);
    painter.fillPath(outside.subtracted(inside), theme::ink());
    QPen pen(theme::line(), 1);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    return image;
}

QImage renderedPane(const QSize& size, qreal ratio)
{
    LowerPane pane;
    pane.resize(size);
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    // Only the frame: the pane's own background is left out.
    pane.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Where two pictures of one size differ, as "x,y: #aarrggbb against #aarrggbb", or empty.
std::string firstDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return "sizes differ";
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("%1,%2: #%3 against #%4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .arg(b.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .toStdString();
        }
    }
    return {};
}

} // namespace

// The frame is laid from a drawn corner piece; pixel for pixel it is the frame stroked whole,
// at any size, a pane too small for the pieces included, and on a screen of twice the density.
TEST(LowerPaneFrame, IsTheOutlineStrokedWholePixelForPixel)
{
    for (const qreal ratio : {1.0, 2.0}) {
        for (const QSize size : {QSize(880, 520), QSize(37, 37), QSize(38, 200), QSize(301, 36), QSize(20, 20)}) {
            SCOPED_TRACE(QStringLiteral("%1x%2 at %3").arg(size.width()).arg(size.height()).arg(ratio).toStdString());
            EXPECT_EQ(firstDifference(renderedPane(size, ratio), expectedFrame(size, ratio)), "");
        }
    }
}
