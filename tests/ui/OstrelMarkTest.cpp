/*
 * Checks the logo in three forms: the shipped image files, the widget that draws them and the icon
 * built from them. Reference pictures are scaled down from the full source logo and compared pixel
 * for pixel with the result. The resource folder is state shared by the whole process, so each
 * test that needs one sets it through a scoped object before it makes a mark or an icon.
 */
#include "platform/Resources.h"
#include "support/TestSupport.h"
#include "ui/OstrelMark.h"
#include "ui/Theme.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The built folder holds the files as shipped, and the source logo is the master they are measured
// against. Both paths are fixed at compile time.
const QString kBuilt = QStringLiteral(OSTREL_RESOURCES_BUILT);
const QString kSource = QStringLiteral(OSTREL_RESOURCES_SOURCE "/Mark.png");

// Pictures are brought to one pixel format first, because files may load in different formats and
// would then not compare equal.
QImage premultiplied(const QString& path)
{
    return QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The whole logo drawn into a square of `edge` pixels over `background`, as the header has
// always drawn it.
QImage drawnLogo(int edge, const QColor& background)
{
    QImage picture(edge, edge, QImage::Format_ARGB32_Premultiplied);
    picture.fill(background);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, edge, edge), premultiplied(kSource));
    return picture;
}

// The view rendered over `background` at a device pixel ratio.
QImage rendered(OstrelMark& mark, qreal ratio, const QColor& background)
{
    // The mark has no window or layout to size it, so it takes its own hint. A 32 point mark at
    // ratio 1.5 gives a picture of 48 pixels.
    mark.resize(mark.sizeHint());
    QImage picture(mark.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(background);
    // Only what the view itself draws: the window behind it paints the background.
    mark.render(&picture, QPoint(), QRegion(), QWidget::RenderFlags());
    // Back to ratio 1, like the reference pictures, which are made in plain pixels.
    picture.setDevicePixelRatio(1);
    return picture;
}

// Linux lists each file mapped into the process here, so a loaded image plugin shows up by the
// folder in its path. If the list can't be opened the answer is false.
bool imagePluginsMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

// Sets the process-wide resource folder for one scope. The destructor resets it to an empty path,
// not to the folder set before, so these objects are not meant to be nested.
struct Folder {
    explicit Folder(const QString& folder) { platform::setResourceFolder(folder); }
    ~Folder() { platform::setResourceFolder(QString()); }
};

} // namespace

TEST(OstrelMark, TheShippedFilesAreTheLogoAtTheSizesItIsDrawn)
{
    const QImage master = premultiplied(kSource);
    ASSERT_EQ(master.size(), QSize(256, 256));
    EXPECT_EQ(premultiplied(kBuilt + QStringLiteral("/Mark.png")), master)
        << "the shipped logo has 8 bits per channel and the same pixels";
    // The sizes of a 32 point mark at single and double density.
    for (const int edge : {32, 64}) {
        SCOPED_TRACE(edge);
        const QString copy = kBuilt + QStringLiteral("/Mark-%1.png").arg(edge);
        const QImage made = premultiplied(copy);
        ASSERT_EQ(made.size(), QSize(edge, edge));
        // Drawn over transparent, so the copy's alpha is compared along with its colours.
        EXPECT_EQ(made, drawnLogo(edge, Qt::transparent));
        // Loaded again without conversion, since the converted picture has 32 bits whatever the
        // file holds.
        EXPECT_EQ(QImage(copy).depth(), 32) << "8 bits per channel";
    }
}

TEST(OstrelMark, DrawsLikeTheWholeLogoWithoutLoadingImagePlugins)
{
    // Plugins stay mapped once loaded, and an earlier test in the same process may have loaded
    // them. The check below only means something if they were absent at the start.
    const bool mappedBefore = imagePluginsMapped();
    const Folder folder(kBuilt);
    OstrelMark mark(32);
    ASSERT_TRUE(OstrelMark::present());
    EXPECT_EQ(mark.sizeHint(), QSize(32, 32));
    const QImage normal = rendered(mark, 1, theme::ink());
    const QImage dense = rendered(mark, 2, theme::ink());
    const QImage between = rendered(mark, 1.5, theme::ink());
    // Asked before the references below are read, which may load them.
    if (!mappedBefore) {
        EXPECT_FALSE(imagePluginsMapped()) << "reading the logo loaded the image-format plugins";
    }
    // Normal and double density: the copy of that size, pixel for pixel what the whole logo gives.
    EXPECT_EQ(normal, drawnLogo(32, theme::ink()));
    // Ratio 2 needs 32 * 2 = 64 pixels, which is the size of the larger copy.
    EXPECT_EQ(dense, drawnLogo(64, theme::ink()));
    // A ratio with no copy of its own draws the whole logo.
    EXPECT_EQ(between, drawnLogo(48, theme::ink()));
}

TEST(OstrelMark, WithoutAReadableLogoNothingIsDrawnEvenBesideItsCopies)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> logo; // none: no Mark.png
    };
    // The last case keeps 20 bytes of the PNG: 8 of signature, 8 of chunk length and type, and 4
    // of width. It looks like a PNG at first but ends before the height.
    const Case cases[] = {
        {"no logo", std::nullopt},
        {"a logo that is not a picture", QByteArray("not a picture\n")},
        {"a logo cut off in its header", testsupport::readAll(kSource).left(20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::TempDir dir;
        // Good copies are laid down in each case, so Mark.png alone decides the outcome: without a
        // readable one the copies must not be used.
        for (const int edge : {32, 64}) {
            const QString name = QStringLiteral("Mark-%1.png").arg(edge);
            dir.write(name, testsupport::readAll(kBuilt + QLatin1Char('/') + name));
        }
        if (c.logo)
            dir.write(QStringLiteral("Mark.png"), *c.logo);
        const Folder folder(dir.path());
        OstrelMark mark(32);
        EXPECT_FALSE(OstrelMark::present());
        EXPECT_EQ(mark.sizeHint(), QSize(0, 0));
        EXPECT_TRUE(OstrelMark::image(32).isNull());
        // The size hint is empty here, so the mark is given an area by hand; otherwise drawing
        // nothing would prove nothing.
        mark.resize(32, 32);
        QImage picture(32, 32, QImage::Format_ARGB32_Premultiplied);
        picture.fill(theme::ink());
        mark.render(&picture, QPoint(), QRegion(), QWidget::RenderFlags());
        QImage empty(32, 32, QImage::Format_ARGB32_Premultiplied);
        empty.fill(theme::ink());
        // The background must come through untouched, which rules out a placeholder or a partly
        // decoded picture.
        EXPECT_EQ(picture, empty);
    }
}

TEST(OstrelMark, TheIconHoldsTheCopiesAtTheSizesTheyShip)
{
    {
        const Folder folder(kBuilt);
        const QIcon icon = OstrelMark::icon();
        // Just the two copies: the 256 pixel logo is not added when they are there.
        ASSERT_EQ(icon.availableSizes(), (QList<QSize>{{32, 32}, {64, 64}}));
        for (const int edge : {32, 64}) {
            SCOPED_TRACE(edge);
            // Asked for at its own size, so the icon has nothing to scale and must return the
            // file's pixels unchanged.
            EXPECT_EQ(icon.pixmap(QSize(edge, edge)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                      premultiplied(kBuilt + QStringLiteral("/Mark-%1.png").arg(edge)));
        }
    }
    {
        // Without the copies, the whole logo; without the logo, nothing.
        const testsupport::TempDir dir;
        dir.write(QStringLiteral("Mark.png"), testsupport::readAll(kBuilt + QStringLiteral("/Mark.png")));
        const Folder folder(dir.path());
        // With no copies the icon falls back to the full logo at its one size.
        EXPECT_EQ(OstrelMark::icon().availableSizes(), QList<QSize>{QSize(256, 256)});
    }
    const testsupport::TempDir empty;
    const Folder folder(empty.path());
    EXPECT_TRUE(OstrelMark::icon().isNull());
}

TEST(OstrelMark, WithoutTheResourceItDrawsNothingAndTakesNoSpace)
{
    // The test program has no resources/ folder beside it.
    ASSERT_FALSE(OstrelMark::present());
    OstrelMark mark(32);
    EXPECT_EQ(mark.sizeHint(), QSize(0, 0));
    // Given an area despite the empty hint, so that grab really runs the painting code with no
    // logo loaded and still returns a picture.
    mark.resize(32, 32);
    const QPixmap picture = mark.grab();
    EXPECT_FALSE(picture.isNull());
}
