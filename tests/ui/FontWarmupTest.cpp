#include "ui/FontWarmup.h"
#include "ui/Symbol.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <optional>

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

// Each case runs in a process of its own, so the warm-up meets fonts nobody has read yet:
// once reading fontconfig's configuration itself, once after it was read ahead.
class FontWarmupStart : public ::testing::TestWithParam<bool> {
protected:
    std::optional<FontWarmup::Configuration> configuration;

    void SetUp() override
    {
        if (GetParam())
            configuration.emplace();
    }
    const FontWarmup::Configuration* readAhead() const { return configuration ? &*configuration : nullptr; }
};

INSTANTIATE_TEST_SUITE_P(FontWarmup, FontWarmupStart, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "ConfigurationReadAhead" : "ReadByTheWarmup";
                         });

TEST_P(FontWarmupStart, AfterItTheFirstSymbolLeavesTheFontDatabaseAsItIs)
{
    FontWarmup warmup(readAhead());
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

TEST_P(FontWarmupStart, TextDrawnWhileItRunsIsTheTextDrawnAfter)
{
    QImage during;
    {
        const FontWarmup warmup(readAhead());
        // The window's first text waits for a configuration read ahead, as the start does.
        if (configuration)
            configuration->wait();
        during = lines();
    }
    EXPECT_EQ(during, lines());
}

// FreeType maps the font file it draws from for as long as the face is open; a WOFF2 copy is
// decompressed into memory instead, and its file is not mapped.
TEST(FontConfigurationReadAhead, SymbolsAreDrawnFromTheTrueTypeFileNotItsWebCopy)
{
    const QString file = symbol::fontFile();
    ASSERT_FALSE(file.isEmpty());
    {
        const FontWarmup::Configuration configuration;
        const FontWarmup warmup(&configuration);
        configuration.wait();
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setFont(symbol::font(17));
        painter.setPen(Qt::white);
        painter.drawText(4, 24, symbol::glyph(QStringLiteral("link")));
    }
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_TRUE(maps.readAll().contains(file.toUtf8()));
}
