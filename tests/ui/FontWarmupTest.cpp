#include "ui/FontWarmup.h"
#include "ui/Symbol.h"
#include "ui/Theme.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// A line in each of a few of the window's fonts, drawn on this thread.
QImage lines()
{
    QImage image(360, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setPen(Qt::white);
    int y = 0;
    for (const auto& [pixels, weight] : {std::pair{12, 400}, {13, 500}, {14, 600}, {19, 400}}) {
        painter.setFont(theme::font(pixels, weight));
        y += QFontMetrics(painter.font()).height();
        painter.drawText(4, y, QStringLiteral("Ostrel Video Downloader · 3:12 · 40.2 MB"));
    }
    painter.setFont(symbol::font(17));
    painter.drawText(4, y + 20, symbol::glyph(QStringLiteral("link")));
    return image;
}

} // namespace

TEST(FontWarmup, AfterItTheFirstSymbolLeavesTheFontDatabaseAsItIs)
{
    FontWarmup warmup;
    warmup.wait();
    EXPECT_TRUE(warmup.finished());
    // Registering the symbol font empties the database and the registering thread's fonts;
    // done by the warm-up, the main thread's first symbol changes nothing.
    QSignalSpy changed(qGuiApp, &QGuiApplication::fontDatabaseChanged);
    const QFont icons = symbol::font(16);
    EXPECT_GT(QFontMetrics(icons).height(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(QFontDatabase::families().contains(icons.family()));
    EXPECT_EQ(QFontInfo(icons).family(), icons.family());
}

TEST(FontWarmup, TextDrawnWhileItRunsIsTheTextDrawnAfter)
{
    QImage during;
    {
        const FontWarmup warmup;
        during = lines();
    }
    EXPECT_EQ(during, lines());
}
