#include "ui/OstrelMark.h"

#include "platform/Resources.h"

#include <QHash>
#include <QImageReader>
#include <QPaintEngine>
#include <QPainter>
#include <optional>

namespace {

const QString kMark = QStringLiteral("Mark.png");

// Read as PNG by name, so the reader goes straight to its own PNG decoder: left to guess, it
// first loads every image-format plugin (and the JPEG library) to ask each one.
void asPng(QImageReader& reader)
{
    reader.setFormat("png");
    reader.setAutoDetectImageFormat(false);
}

// What is known of one logo file. Start-up asks for the logo several times (the header's
// layout, its painting, the window icon): each file is read once.
struct LogoFile {
    std::optional<bool> readable;
    std::optional<QImage> pixels;
};

LogoFile& logoFile(const QString& path)
{
    static QHash<QString, LogoFile> files;
    return files[path];
}

QImage decoded(const QString& path)
{
    if (path.isEmpty())
        return QImage();
    LogoFile& file = logoFile(path);
    if (!file.pixels) {
        QImageReader reader(path);
        asPng(reader);
        file.pixels = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return *file.pixels;
}

} // namespace

QImage OstrelMark::image()
{
    return decoded(platform::resourcePath(kMark));
}

QImage OstrelMark::image(int pixels)
{
    if (!present())
        return QImage();
    const QImage copy = decoded(platform::resourcePath(QStringLiteral("Mark-%1.png").arg(pixels)));
    return copy.isNull() ? image() : copy;
}

OstrelMark::OstrelMark(int size, QWidget* parent) : QWidget(parent), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Decoration: the title beside it carries the name.
    setAccessibleName(QString());
}

bool OstrelMark::present()
{
    const QString path = platform::resourcePath(kMark);
    if (path.isEmpty())
        return false;
    LogoFile& file = logoFile(path);
    if (file.pixels)
        return !file.pixels->isNull();
    // Its header says whether it reads; the pixels are decoded only when no copy will do.
    if (!file.readable) {
        QImageReader reader(path);
        asPng(reader);
        file.readable = reader.size().isValid();
    }
    return *file.readable;
}

QSize OstrelMark::sizeHint() const
{
    return present() ? QSize(m_size, m_size) : QSize(0, 0);
}

void OstrelMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!painter.isActive())
        return;
    const int edge = qMin(m_size, qMin(width(), height()));
    // The scale of what is painted on: a high-density screen, or a picture rendered larger.
    const qreal scale = painter.paintEngine()->paintDevice()->devicePixelRatioF();
    const QImage logo = image(qRound(edge * scale));
    if (logo.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect target((width() - edge) / 2, (height() - edge) / 2, edge, edge);
    painter.drawImage(target, logo);
}
