#include "ui/AppStyle.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>
#include <QtGlobal>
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

QImage painted(const QIcon& icon, const QSize& size)
{
    QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, QRect(QPoint(0, 0), size));
    painter.end();
    return image;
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

// Qt 6.4 ships the extension pictures up to 32 pixels; a size it does not ship is skipped by
// name, not opened, so the start logs nothing for it.
TEST(AppStyle, AMenuBarLogsNothing)
{
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        logged.append(text);
    });
    const QString before = QApplication::style()->name();
    QApplication::setStyle(new AppStyle);
    {
        QMainWindow window;
        window.menuBar()->addMenu(QStringLiteral("Edit"));
        EXPECT_GT(window.menuBar()->sizeHint().height(), 0);
    }
    QApplication::setStyle(before);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(logged.isEmpty()) << qPrintable(logged.join(QLatin1Char('\n')));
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
            for (const QSize size : theirs.availableSizes() + QList<QSize>{{12, 12}, {24, 24}, {64, 64}}) {
                EXPECT_EQ(pictureOf(ours, size), pictureOf(theirs, size)) << size.width() << "x" << size.height();
                EXPECT_EQ(ours.actualSize(size), theirs.actualSize(size));
                // On a screen of two device pixels per point, and painted there.
                const QPixmap oursSharp = ours.pixmap(size, 2.0);
                const QPixmap theirsSharp = theirs.pixmap(size, 2.0);
                EXPECT_EQ(oursSharp.devicePixelRatio(), theirsSharp.devicePixelRatio());
                EXPECT_EQ(oursSharp.toImage(), theirsSharp.toImage());
                EXPECT_EQ(painted(ours, size), painted(theirs, size));
            }
        }
    }
    // What it does not draw from files is Fusion's own.
    const QIcon ours = style.standardIcon(QStyle::SP_TitleBarCloseButton);
    EXPECT_EQ(pictureOf(ours, {16, 16}), pictureOf(fusion->standardIcon(QStyle::SP_TitleBarCloseButton), {16, 16}));
}

// Alt, then the arrows, walk the menu bar: the title the keyboard is on shows, as it would
// with its menu open.
TEST(AppStyle, TheMenuTitleTheKeyboardIsOnIsMarked)
{
    const QString before = QApplication::style()->name();
    QApplication::setStyle(new AppStyle);
    {
        QMainWindow window;
        window.setPalette(theme::darkPalette());
        window.menuBar()->addMenu(QStringLiteral("Ostrel Video Downloader"))->addAction(QStringLiteral("About"));
        QMenu* edit = window.menuBar()->addMenu(QStringLiteral("Edit"));
        edit->addAction(QStringLiteral("Copy"));
        window.setCentralWidget(new QWidget);
        window.resize(600, 300);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QMenuBar* bar = window.menuBar();
        const QRect title = bar->actionGeometry(edit->menuAction());
        const QImage plain = bar->grab(title).toImage();

        QTest::keyClick(&window, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyClick(bar, Qt::Key_Right);
        ASSERT_TRUE(bar->hasFocus()) << "the menu bar is not in the keyboard's hands";
        ASSERT_EQ(bar->activeAction(), edit->menuAction());
        EXPECT_NE(bar->grab(title).toImage(), plain) << "nothing shows where the keyboard is";
        QTest::keyClick(bar, Qt::Key_Escape);
    }
    QApplication::setStyle(before);
}
