#include "ui/AppStyle.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOption>
#include <initializer_list>

namespace {

// Where Qt keeps the pictures of its common style, one file per pixel size: "<stem>-<n>.png".
// Asked for by name: listing that folder costs more than reading the pictures.
const QString kPictures = QStringLiteral(":/qt-project.org/styles/commonstyle/images/");

// One picture at each of `sizes` that Qt ships (later versions add the largest), smallest
// first as Fusion adds them, read as PNG; a null icon where Qt has none of them.
QIcon fromPictures(const QString& stem, std::initializer_list<int> sizes)
{
    QIcon icon;
    for (const int pixels : sizes) {
        QImageReader reader(kPictures + stem + QStringLiteral("-%1.png").arg(pixels));
        reader.setFormat("png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QIcon AppStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option, const QWidget* widget) const
{
    const bool rtl = option ? option->direction == Qt::RightToLeft : QGuiApplication::isRightToLeft();
    QIcon icon;
    if (standardIcon == SP_ToolBarHorizontalExtensionButton)
        icon = fromPictures(rtl ? QStringLiteral("toolbar-ext-h-rtl") : QStringLiteral("toolbar-ext-h"), {8, 16, 32, 128});
    else if (standardIcon == SP_ToolBarVerticalExtensionButton)
        icon = fromPictures(QStringLiteral("toolbar-ext-v"), {5, 10, 20, 80});
    if (!icon.isNull())
        return icon;
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}
