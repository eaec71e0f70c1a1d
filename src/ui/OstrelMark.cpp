#include "ui/OstrelMark.h"

#include "platform/Resources.h"

#include <QImage>
#include <QPainter>

namespace {

QImage mark()
{
    const QString path = platform::resourcePath(QStringLiteral("Mark.png"));
    return path.isEmpty() ? QImage() : QImage(path);
}

} // namespace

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
    return !mark().isNull();
}

QSize OstrelMark::sizeHint() const
{
    return present() ? QSize(m_size, m_size) : QSize(0, 0);
}

void OstrelMark::paintEvent(QPaintEvent*)
{
    const QImage image = mark();
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int edge = qMin(m_size, qMin(width(), height()));
    const QRect target((width() - edge) / 2, (height() - edge) / 2, edge, edge);
    painter.drawImage(target, image);
}
