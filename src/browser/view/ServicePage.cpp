#include "ServicePage.h"

ServicePage::ServicePage(QWidget* parent) : QWidget(parent) {}

ServicePage::~ServicePage()
{
    setView(nullptr);
}

void ServicePage::setView(QWidget* view)
{
    if (view == m_view)
        return;
    if (m_view) {
        m_view->hide();
        m_view->setParent(nullptr);
    }
    m_view = view;
    if (m_view) {
        m_view->setParent(this);
        m_view->setGeometry(rect());
        m_view->show();
        m_view->lower(); // beneath the floating buttons
    }
}

void ServicePage::resizeEvent(QResizeEvent* event)
{
    if (m_view)
        m_view->setGeometry(rect());
    QWidget::resizeEvent(event);
}
