#include "ui/AppStyle.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOption>
#include <initializer_list>
#include <utility>

namespace {

// Where Qt keeps the pictures of its common style, one file per pixel size: "<stem>-<n>.png".
// Asked for by name: listing that folder costs more than reading the pictures.
const QString kPictures = QStringLiteral(":/qt-project.org/styles/commonstyle/images/");

// The pictures of one icon, one file per pixel size, smallest first as Fusion adds them, read
// as PNG on first use: the menu bar asks for its extension button's icon as soon as it exists,
// and a menu bar that fits never shows that button. Drawn and measured exactly as an icon of
// those pictures, which it holds once read.
class PicturesEngine : public QIconEngine {
public:
    explicit PicturesEngine(QStringList files) : m_files(std::move(files)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const QPaintDevice* device = painter->device();
        const qreal ratio = device ? device->devicePixelRatio() : qGuiApp->devicePixelRatio();
        painter->drawPixmap(rect, scaledPixmap(rect.size() * ratio, mode, state, ratio));
    }
    // The sizes asked for here are in device pixels already.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal) override
    {
        return pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return pixmap(size, mode, state).size();
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QIconEngine* clone() const override { return new PicturesEngine(*this); }
    QString key() const override { return QStringLiteral("AppStylePictures"); }

private:
    const QIcon& icon()
    {
        if (!m_read) {
            m_read = true;
            for (const QString& file : std::as_const(m_files)) {
                QImageReader reader(file);
                reader.setFormat("png");
                reader.setAutoDetectImageFormat(false);
                const QImage image = reader.read();
                if (!image.isNull())
                    m_icon.addPixmap(QPixmap::fromImage(image));
            }
        }
        return m_icon;
    }

    QStringList m_files;
    bool m_read = false;
    QIcon m_icon;
};

// The pictures of `stem` at those of `sizes` that Qt ships (later versions add the largest),
// or a null icon where it ships none. Only their names are looked up here.
QIcon fromPictures(const QString& stem, std::initializer_list<int> sizes)
{
    QStringList files;
    for (const int pixels : sizes) {
        const QString file = kPictures + stem + QStringLiteral("-%1.png").arg(pixels);
        if (QFile::exists(file))
            files.append(file);
    }
    return files.isEmpty() ? QIcon() : QIcon(new PicturesEngine(std::move(files)));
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

void AppStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const
{
    // A menu bar in the keyboard's hands has the focus; its current title is drawn as an open
    // one is.
    if (element == CE_MenuBarItem && widget && widget->hasFocus() && (option->state & State_Selected)) {
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            QStyleOptionMenuItem marked(*item);
            marked.state |= State_Sunken;
            QProxyStyle::drawControl(element, &marked, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}
