#include "ui/AppStyle.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOption>
#include <map>

namespace {

// Where Qt keeps the pictures of its common style, one file per pixel size: "<stem>-<n>.png".
const QString kPictures = QStringLiteral(":/qt-project.org/styles/commonstyle/images");

// Every size of one picture, read as PNG; a null icon where Qt has no such files.
QIcon fromPictures(const QString& stem)
{
    // Smallest first, as Fusion adds them.
    std::map<int, QString> files;
    for (const QString& file : QDir(kPictures).entryList({stem + QStringLiteral("-*.png")}, QDir::Files)) {
        bool number = false;
        const int pixels = file.mid(stem.size() + 1).chopped(4).toInt(&number);
        if (number)
            files.emplace(pixels, file);
    }
    QIcon icon;
    for (const auto& [pixels, file] : files) {
        QImageReader reader(kPictures + QLatin1Char('/') + file);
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
    QString stem;
    if (standardIcon == SP_ToolBarHorizontalExtensionButton)
        stem = rtl ? QStringLiteral("toolbar-ext-h-rtl") : QStringLiteral("toolbar-ext-h");
    else if (standardIcon == SP_ToolBarVerticalExtensionButton)
        stem = QStringLiteral("toolbar-ext-v");
    if (!stem.isEmpty()) {
        const QIcon icon = fromPictures(stem);
        if (!icon.isNull())
            return icon;
    }
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}
