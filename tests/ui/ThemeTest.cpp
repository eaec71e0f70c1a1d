/*
 * Checks the look of the interface by value and by pixel: theme colours, sizes and opacities of
 * action buttons, rows of picker menus, and symbol glyphs. The drawing tests compare whole images.
 * symbolImage() draws a symbol either through symbol::draw() or as centred text in the symbol
 * font, and both must match, on the GUI thread and on a worker. drawnIn() goes through a widget
 * instead, to show that the widget's own font does not alter the symbol. The tests that use the
 * symbol font assert beforehand that its file is installed.
 */
#include "ui/ActionStyle.h"
#include "ui/PickerRows.h"
#include "ui/Symbol.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

TEST(Theme, ColoursHaveTheirValues)
{
    EXPECT_EQ(theme::lime().name(), QStringLiteral("#79e445"));
    EXPECT_EQ(theme::panel().name(), QStringLiteral("#202124"));
    // The tolerance is just over half an 8-bit step (1/510 ≈ 0.00196), so a channel rounded to 8
    // bits still passes: 0.075 becomes 19/255 ≈ 0.0745, while the next value, 20/255 ≈ 0.0784, is
    // too far off.
    EXPECT_NEAR(theme::ink().redF(), 0.075, 0.002);
    EXPECT_NEAR(theme::ink().greenF(), 0.086, 0.002);
    EXPECT_NEAR(theme::ink().blueF(), 0.09, 0.002);
    EXPECT_NEAR(theme::muted().redF(), 0.7, 0.002);
    EXPECT_NEAR(theme::line().alphaF(), 0.09, 0.002);
    EXPECT_EQ(theme::line().red(), 255);
}

TEST(ActionStyle, LooksAndOpacities)
{
    const ActionStyle primary{true};
    const ActionStyle secondary{false};
    EXPECT_EQ(primary.height(), 46);
    EXPECT_EQ(secondary.height(), 34);
    EXPECT_EQ(primary.padding(), 22);
    EXPECT_EQ(secondary.padding(), 14);
    EXPECT_EQ(primary.font().pixelSize(), 15);
    EXPECT_EQ(secondary.font().pixelSize(), 13);
    EXPECT_EQ(primary.background(), theme::lime());
    EXPECT_EQ(primary.foreground(), theme::ink());
    EXPECT_EQ(secondary.background(), theme::line());

    ActionButton button(QStringLiteral("Download"), QStringLiteral("arrow.down.to.line"), true);
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&clicks] { ++clicks; });
    button.resize(button.sizeHint());
    button.show();
    EXPECT_DOUBLE_EQ(button.currentOpacity(), 1.0);
    button.setDown(true);
    EXPECT_DOUBLE_EQ(button.currentOpacity(), 0.72);
    button.setDown(false);
    button.setEnabled(false);
    EXPECT_DOUBLE_EQ(button.currentOpacity(), 0.42);
    // Pressed and disabled together stay at 0.42: the disabled opacity replaces the pressed one
    // and is not multiplied with it, which would give about 0.30.
    button.setDown(true);
    EXPECT_DOUBLE_EQ(button.currentOpacity(), 0.42);
    button.setDown(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(button.sizeHint().height(), 46);
}

TEST(PickerRows, BuildersMakeTheirRows)
{
    const auto titles = pickerTitleRows({QStringLiteral("A"), QStringLiteral("B")});
    ASSERT_EQ(titles.size(), 2);
    EXPECT_EQ(titles.at(1).text, QStringLiteral("B"));
    EXPECT_EQ(titles.at(1).value, QVariant(QStringLiteral("B")));
    // The first row carries 0 for no limit, and the callback turns each number after it into a
    // row, so two numbers make three rows and 10 sits at index 2.
    const auto numbers = pickerNumberRows(QStringLiteral("Unlimited"), {5, 10},
                                          [](qint64 v) { return pickerUnitRow(v, QStringLiteral(" Mbps")); });
    ASSERT_EQ(numbers.size(), 3);
    EXPECT_EQ(numbers.at(0).text, QStringLiteral("Unlimited"));
    EXPECT_EQ(numbers.at(0).value.toLongLong(), 0);
    EXPECT_EQ(numbers.at(2).text, QStringLiteral("10 Mbps"));
    EXPECT_EQ(numbers.at(2).value.toLongLong(), 10);

    QMenu menu;
    QVariant chosen;
    // The current value 5 belongs to the row at index 1, which gets the check mark. The callback
    // receives the triggered row's value, 10, not its index or its text.
    addPickerRows(&menu, numbers, qint64(5), [&chosen](const QVariant& v) { chosen = v; });
    EXPECT_TRUE(menu.actions().at(1)->isChecked());
    menu.actions().at(2)->trigger();
    EXPECT_EQ(chosen.toLongLong(), 10);
}

TEST(Symbols, EveryNameTheViewsUseHasAGlyph)
{
    // The names are spelled out here, not read from symbol::table(), so a name that loses its
    // glyph fails even if its table entry went too.
    const char* names[] = {
        "globe", "arrow.down.circle", "folder", "gearshape", "link.badge.plus", "lightbulb", "link",
        "xmark.circle.fill", "ellipsis.circle", "arrow.down.to.line", "slider.horizontal.3", "checkmark",
        "checkmark.circle", "xmark", "sparkles", "magnifyingglass", "arrow.up.arrow.down", "waveform", "film",
        "play.fill", "atom", "ellipsis", "checkmark.circle.fill", "mic.slash.fill", "music.mic",
        "person.wave.2.fill", "waveform.path", "scissors", "music.note", "play.rectangle.fill", "person.2.fill",
        "video.fill", "camera.fill", "gamecontroller.fill", "play.circle.fill", "tv",
        "bubble.left.and.bubble.right.fill", "house", "chevron.left", "chevron.right", "arrow.clockwise",
        "arrow.down", "exclamationmark.circle", "lock.shield", "exclamationmark.triangle.fill", "wrench",
        "network", "bell", "rectangle.stack", "person.crop.circle", "hand.raised",
    };
    ASSERT_FALSE(symbol::fontFile().isEmpty()) << "fonts-material-design-icons-iconfont is not installed";
    for (const char* name : names)
        EXPECT_TRUE(symbol::available(QString::fromLatin1(name))) << name;
    for (const symbol::Symbol& entry : symbol::table())
        EXPECT_TRUE(symbol::available(QString::fromLatin1(entry.name))) << entry.name;
    EXPECT_FALSE(symbol::available(QStringLiteral("no.such.symbol")));
    // An unknown name still gives a visible character, so a view has something to draw.
    EXPECT_EQ(symbol::glyph(QStringLiteral("no.such.symbol")), QStringLiteral("?"));
    EXPECT_FALSE(symbol::font(14).family().isEmpty());
}

namespace {

// Draws one symbol the way the views do: a painter on a widget with a font of its own.
class SymbolCanvas : public QWidget {
public:
    explicit SymbolCanvas(const QFont& font)
    {
        setFont(font);
        resize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(Qt::white);
        // QPainter::setFont() resolves the given font against the widget's own, so an attribute
        // the symbol font leaves unset, such as weight or italic, would be taken from the widget.
        painter.setFont(symbol::font(17));
        painter.drawText(rect(), Qt::AlignCenter, symbol::glyph(QStringLiteral("link")));
    }
};

QImage drawnIn(const QFont& font)
{
    SymbolCanvas canvas(font);
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // The empty render flags leave out the widget's window background, so the white symbol lands
    // on the black fill.
    canvas.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

} // namespace

TEST(Symbols, LookTheSameInTheFontOfAnyWidget)
{
    ASSERT_FALSE(symbol::fontFile().isEmpty()) << "fonts-material-design-icons-iconfont is not installed";
    const QImage plain = drawnIn(theme::font(14));
    // Two blank images would compare equal, so the loop below proves something only once the plain
    // drawing differs from solid black.
    QImage black(plain.size(), plain.format());
    black.fill(Qt::black);
    ASSERT_NE(plain, black) << "nothing drawn";
    QFont italic = theme::font(14);
    italic.setItalic(true);
    const std::pair<const char*, QFont> cases[] = {
        {"medium", theme::font(14, QFont::Medium)},
        {"demibold", theme::font(14, QFont::DemiBold)},
        {"bold", theme::font(14, QFont::Bold)},
        {"italic", italic},
    };
    for (const auto& [name, font] : cases) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(drawnIn(font) == plain) << "the symbol is drawn differently";
        // One font for the symbol at a size, whatever the widget's font: one engine made.
        EXPECT_EQ(symbol::font(17).resolve(font).toString(), symbol::font(17).resolve(theme::font(14)).toString());
    }
}

namespace {

// One symbol drawn into a fresh image, either by symbol::draw() or as its glyph in the symbol
// font, the text way; `place` moves, turns or scales the painter first.
QImage symbolImage(bool asText, const QString& name, int pixelSize, const QRectF& box,
                   const std::function<void(QPainter&)>& place)
{
    // 160 pixels hold even the doubled placement: at size 36 the box at (3, 2) is 42 wide, so it
    // ends at 48 + 2 × 45 = 138, and the box around the origin starts at 48 - 2 × 20.3 = 7.4.
    QImage image(160, 160, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The transform is set before anything is drawn, so it applies to the box and the glyph alike
    // in both ways of drawing.
    place(painter);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QColor(121, 228, 69));
    if (asText) {
        painter.setFont(symbol::font(pixelSize));
        painter.drawText(box, Qt::AlignCenter, symbol::glyph(name));
    } else {
        symbol::draw(painter, box, name, pixelSize);
    }
    return image;
}

} // namespace

// The views draw their symbols without laying text out; what they draw must not move by a
// pixel from the glyph drawn as centred text, at the sizes the views use, in boxes of every
// kind (fractional, larger, smaller than the glyph) and under the transforms they paint with.
TEST(Symbols, DrawTheSamePixelsAsTheirGlyphAsCentredText)
{
    ASSERT_FALSE(symbol::fontFile().isEmpty()) << "fonts-material-design-icons-iconfont is not installed";
    const auto none = [](QPainter&) {};
    // Every table entry is compared at one size and in one box; the full set of sizes, boxes and
    // transforms further down uses three names.
    for (const symbol::Symbol& entry : symbol::table()) {
        const QString name = QString::fromLatin1(entry.name);
        EXPECT_TRUE(symbolImage(false, name, 18, QRectF(3, 3, 22, 22), none)
                    == symbolImage(true, name, 18, QRectF(3, 3, 22, 22), none))
            << entry.name;
    }
    // A name outside the table draws its stand-in the same way.
    EXPECT_TRUE(symbolImage(false, QStringLiteral("no.such.symbol"), 18, QRectF(3, 3, 22, 22), none)
                == symbolImage(true, QStringLiteral("no.such.symbol"), 18, QRectF(3, 3, 22, 22), none));

    const std::pair<const char*, std::function<void(QPainter&)>> placements[] = {
        {"as it is", none},
        {"moved by a fraction", [](QPainter& p) { p.translate(24.5, 24.25); }},
        {"turned a quarter", [](QPainter& p) { p.translate(48, 48); p.rotate(90); }},
        {"at twice the pixels", [](QPainter& p) { p.translate(48, 48); p.scale(2, 2); }},
    };
    const QString names[] = {QStringLiteral("film"), QStringLiteral("ellipsis"), QStringLiteral("checkmark.circle")};
    // 11 sizes × 4 placements × 6 boxes × 3 names make 792 pairs of images, a product that would
    // grow with each name added.
    for (const int size : {11, 13, 14, 15, 16, 17, 18, 20, 22, 27, 36}) {
        const QRectF boxes[] = {
            QRectF(0, 0, size, size),
            QRectF(1.5, 2.5, size, size),
            QRectF(0.1, 0.9, size + 1.3, size + 2.7),
            QRectF(3, 2, size + 6, size + 4),
            QRectF(0.25, 0.75, size - 3.5, size - 2.25), // smaller than the glyph: clipped
            QRectF(-size / 2.0 - 2.3, -size / 2.0 - 1.7, size + 4, size + 4), // around the origin
        };
        for (const auto& [placement, place] : placements) {
            for (const QRectF& box : boxes) {
                for (const QString& name : names) {
                    SCOPED_TRACE(testing::Message() << placement << ", size " << size << ", box " << box.x() << ","
                                                    << box.y() << " " << box.width() << "x" << box.height() << ", "
                                                    << qPrintable(name));
                    EXPECT_TRUE(symbolImage(false, name, size, box, place) == symbolImage(true, name, size, box, place));
                }
            }
        }
    }
}

// Off the GUI thread a symbol is drawn as text, and the same.
TEST(Symbols, DrawOnAWorkerThreadAsOnTheGuiThread)
{
    ASSERT_FALSE(symbol::fontFile().isEmpty()) << "fonts-material-design-icons-iconfont is not installed";
    const auto none = [](QPainter&) {};
    const QImage here = symbolImage(false, QStringLiteral("sparkles"), 19, QRectF(2, 2, 24, 24), none);
    QImage there;
    // The worker writes `there` by reference, so join() has to come before the image is read.
    // `here` was finished before the thread began, so the two drawings never overlap.
    std::thread worker([&] { there = symbolImage(false, QStringLiteral("sparkles"), 19, QRectF(2, 2, 24, 24), none); });
    worker.join();
    EXPECT_TRUE(here == there);
    EXPECT_TRUE(here == symbolImage(true, QStringLiteral("sparkles"), 19, QRectF(2, 2, 24, 24), none));
}
