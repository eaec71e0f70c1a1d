#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Keeps the keyboard with the dialog that blocks a window. A click on a window under a
// window-modal dialog (a sheet, or a question over a sheet) still makes that window the
// active one, for the window manager and for Qt where there is none; the window then ignores
// every key, and nothing answers the keyboard until the user clicks the dialog. While one of
// these exists, such an activation hands the keyboard straight back to the dialog, raised.
class ModalKeyboard final : public QObject {
public:
    // Watches the application's windows for as long as the object lives.
    explicit ModalKeyboard(QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_lastActive;
};
