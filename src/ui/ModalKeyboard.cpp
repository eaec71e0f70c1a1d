#include "ui/ModalKeyboard.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

// Whether `modal`, shown, keeps the user away from `window`.
bool blocks(const QWidget* modal, const QWidget* window)
{
    if (modal->windowModality() == Qt::ApplicationModal)
        return true;
    // Window-modal: its parent's window and every window above that in the chain.
    for (const QWidget* ancestor = modal->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (ancestor == window)
            return true;
    }
    return false;
}

} // namespace

ModalKeyboard::ModalKeyboard(QObject* parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

bool ModalKeyboard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::WindowActivate && type != QEvent::Hide) || !watched->isWidgetType())
        return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow())
        return false;

    if (type == QEvent::Hide) {
        // A dialog that had the keyboard goes: its window takes it back (and passes it on to
        // another dialog still over it). A window manager would do this; without one the
        // keyboard would go nowhere. Qt has let go of the keyboard by now, so whether the
        // dialog had it is what was last activated. A dialog minimised with its window is not
        // going.
        if (event->spontaneous() || window != m_lastActive || window->windowModality() == Qt::NonModal
            || !window->parentWidget())
            return false;
        // The timer goes with the window, so the window is there when it fires. A dialog
        // shown over the window meanwhile (an alert that follows a file dialog) takes the
        // keyboard instead, and stays on top.
        QWidget* below = window->parentWidget()->window();
        QTimer::singleShot(0, below, [below] {
            if (QApplication::activeWindow())
                return;
            QWidget* next = QApplication::activeModalWidget();
            QWidget* target = next && next->isVisible() && blocks(next, below) ? next : below;
            if (target->isVisible() && !target->isMinimized()) {
                target->raise();
                target->activateWindow();
            }
        });
        return false;
    }

    m_lastActive = window;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == window || !modal->isVisible() || !blocks(modal, window))
        return false;
    // Once this activation is done: asked for within it, the window system may finish it last.
    QTimer::singleShot(0, modal, [modal] {
        if (modal->isVisible() && !modal->isActiveWindow()) {
            modal->raise();
            modal->activateWindow();
        }
    });
    return false;
}
