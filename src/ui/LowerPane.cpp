#include "ui/LowerPane.h"

#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr qreal kRadius = 16;

// Drawn above the content: the window colour outside the rounded corners (a smooth clip) and
// the hairline along the edge.
class PaneFrame : public QWidget {
public:
    explicit PaneFrame(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect());
        QPainterPath outside;
        outside.addRect(bounds);
        QPainterPath inside;
        inside.addRoundedRect(bounds, kRadius, kRadius);
        painter.fillPath(outside.subtracted(inside), theme::ink());
        QPen pen(theme::line(), 1);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    }
};

} // namespace

LowerPane::LowerPane(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_frame = new PaneFrame(this);
    m_frame->raise();
}

void LowerPane::setContent(QWidget* content)
{
    if (m_content) {
        // The pane is often switched from inside a callback of the view being replaced (the
        // list's "open the browser", the browser's close button, a paste that queues at once),
        // so that view must outlive the call that is still running in it.
        layout()->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    if (content) {
        content->setParent(this);
        layout()->addWidget(content);
        content->show();
    }
    m_frame->raise();
}

void LowerPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_frame->setGeometry(rect());
    m_frame->raise();
}
