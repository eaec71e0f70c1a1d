#include "ui/AppStyle.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOption>
#include <gtest/gtest.h>
#include <memory>

namespace {

bool imagePluginsMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

QImage pictureOf(const QIcon& icon, const QSize& size)
{
    return icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

TEST(AppStyle, AMenuBarLoadsNoImageFormatPlugin)
{
    const bool mappedBefore = imagePluginsMapped();
    // A widget's own style does not reach its children: the menu bar asks the application's.
    const QString before = QApplication::style()->name();
    QApplication::setStyle(new AppStyle);
    {
        QMainWindow window;
        window.menuBar()->addMenu(QStringLiteral("Edit"));
        window.show();
        QApplication::processEvents();
    }
    QApplication::setStyle(before);
    // Other tests in this process may have loaded them already; then there is nothing to see.
    if (mappedBefore)
        GTEST_SKIP() << "image-format plugins were loaded before this test";
    EXPECT_FALSE(imagePluginsMapped()) << "the menu bar loaded the image-format plugins";
}

TEST(AppStyle, ItsPicturesAreFusionsAtEverySize)
{
    AppStyle style;
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    for (const QStyle::StandardPixmap picture :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            SCOPED_TRACE(int(picture) * 10 + int(direction));
            QStyleOption option;
            option.direction = direction;
            const QIcon ours = style.standardIcon(picture, &option);
            const QIcon theirs = fusion->standardIcon(picture, &option);
            ASSERT_FALSE(theirs.isNull());
            EXPECT_EQ(ours.availableSizes(), theirs.availableSizes());
            for (const QSize size : theirs.availableSizes() + QList<QSize>{{12, 12}, {24, 24}, {64, 64}})
                EXPECT_EQ(pictureOf(ours, size), pictureOf(theirs, size)) << size.width() << "x" << size.height();
        }
    }
    // What it does not draw from files is Fusion's own.
    const QIcon ours = style.standardIcon(QStyle::SP_TitleBarCloseButton);
    EXPECT_EQ(pictureOf(ours, {16, 16}), pictureOf(fusion->standardIcon(QStyle::SP_TitleBarCloseButton), {16, 16}));
}
