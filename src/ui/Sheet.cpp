#include "ui/Sheet.h"

#include <QAction>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

Qt::WindowFlags sheetFlags(bool dismissable)
{
    // Only a title (and a close button where closing is allowed): a sheet is minimised and
    // restored with its window, never on its own, and its size is its content's.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (dismissable)
        flags |= Qt::WindowCloseButtonHint;
    return flags;
}

} // namespace

Sheet::Sheet(QWidget* content, bool dismissable, QWidget* parent)
    : QDialog(parent, sheetFlags(dismissable)), m_content(content), m_dismissable(dismissable)
{
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    if (QWidget* window = owner()) {
        setWindowTitle(window->windowTitle());
        addActions(window->actions());
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The sheet is exactly as large as its content asks, also when the content grows or
    // shrinks while it is shown.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (content) {
        content->setParent(this);
        layout->addWidget(content);
    }
}

QWidget* Sheet::owner() const
{
    return parentWidget() ? parentWidget()->window() : nullptr;
}

Sheet* Sheet::enclosing(const QWidget* view)
{
    for (QWidget* widget = view ? view->parentWidget() : nullptr; widget; widget = widget->parentWidget()) {
        if (auto* sheet = qobject_cast<Sheet*>(widget))
            return sheet;
    }
    return nullptr;
}

Sheet* Sheet::shownOver(const QWidget* window)
{
    if (!window)
        return nullptr;
    Sheet* newest = nullptr;
    for (Sheet* sheet : window->findChildren<Sheet*>()) {
        if (sheet->isVisible() && sheet->owner() == window)
            newest = sheet;
    }
    return newest;
}

void Sheet::activate(QWidget* window)
{
    if (!window || !window->isVisible() || window->isMinimized())
        return;
    if (Sheet* sheet = shownOver(window)) {
        sheet->raise();
        sheet->activateWindow();
        return;
    }
    window->raise();
    window->activateWindow();
}

void Sheet::present()
{
    QWidget* window = owner();
    QWindow* handle = window ? window->windowHandle() : nullptr;
    if (handle && window->isVisible() && !window->isMinimized() && !handle->isExposed()) {
        m_awaited = handle;
        handle->installEventFilter(this);
        return;
    }
    open();
}

bool Sheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_awaited && event->type() == QEvent::Expose && m_awaited->isExposed()) {
        m_awaited->removeEventFilter(this);
        m_awaited = nullptr;
        if (!m_closing)
            open();
    }
    return QDialog::eventFilter(watched, event);
}

void Sheet::centre()
{
    QWidget* window = owner();
    if (!window || !window->isVisible())
        return;
    QRect place(QPoint(), size());
    place.moveCenter(window->geometry().center());
    if (const QScreen* screen = window->screen()) {
        const QRect room = screen->availableGeometry();
        place.moveBottom(std::min(place.bottom(), room.bottom()));
        place.moveTop(std::max(place.top(), room.top()));
    }
    if (place != geometry())
        setGeometry(place);
}

void Sheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    // Over the middle of the whole window, menu bar included, not of the view that opened it.
    centre();
    raise();
    activateWindow();
}

void Sheet::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Content that grows or shrinks keeps the sheet centred over its window.
    if (isVisible())
        centre();
}

void Sheet::finish()
{
    m_closing = true;
    if (m_awaited) {
        m_awaited->removeEventFilter(this);
        m_awaited = nullptr;
    }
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
