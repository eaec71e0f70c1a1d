#include "ui/Sheet.h"

#include <QVBoxLayout>

Sheet::Sheet(QWidget* content, bool dismissable, QWidget* parent)
    : QDialog(parent), m_content(content), m_dismissable(dismissable)
{
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    if (!dismissable)
        setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content) {
        content->setParent(this);
        layout->addWidget(content);
    }
}

Sheet* Sheet::enclosing(const QWidget* view)
{
    for (QWidget* widget = view ? view->parentWidget() : nullptr; widget; widget = widget->parentWidget()) {
        if (auto* sheet = qobject_cast<Sheet*>(widget))
            return sheet;
    }
    return nullptr;
}

void Sheet::finish()
{
    m_closing = true;
    accept();
}

void Sheet::reject()
{
    if (m_closing) {
        QDialog::reject();
        return;
    }
    if (!m_dismissable || (m_busy && m_busy()))
        return;
    QDialog::reject();
}
