#include "ui/OstrelMark.h"

#include "platform/Resources.h"

#include <QImage>
#include <QPainter>

namespace {

} // namespace

QImage OstrelMark::image()
{
    // Decoding the large logo costs milliseconds and start-up asks for it several times (the
    // header's layout, its painting, the window icon): it is decoded once per file.
    static QString decodedPath;
    static QImage decoded;
    const QString path = platform::resourcePath(QStringLiteral("Mark.png"));
    if (path != decodedPath) {
        decodedPath = path;
        decoded = path.isEmpty() ? QImage() : QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return decoded;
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
    return !image().isNull();
}

QSize OstrelMark::sizeHint() const
{
    return present() ? QSize(m_size, m_size) : QSize(0, 0);
}

void OstrelMark::paintEvent(QPaintEvent*)
{
    const QImage logo = image();
    if (logo.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int edge = qMin(m_size, qMin(width(), height()));
    const QRect target((width() - edge) / 2, (height() - edge) / 2, edge, edge);
    painter.drawImage(target, logo);
}
