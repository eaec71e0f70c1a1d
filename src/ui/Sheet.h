#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>

class QWindow;

// A sheet: a window-modal dialog that belongs to a window, holding one view. It is a dialog
// of that window for the window manager (transient for it, no minimise or maximise of its
// own, sized by its content and never by the user), so it stays above the window, goes and
// comes back with it, and takes the keyboard while it is up; when it goes, the keyboard
// returns to the window (the application's ModalKeyboard sees to both). The window's own
// commands (the actions added to the window itself, such as Quit and Settings…) keep their
// shortcuts while the sheet is up.
//
// A sheet that may not be dismissed interactively ignores Escape and the close button; any
// sheet also stays while its content says it is busy (a job that must be stopped first), so
// the content is never torn down under running work. Only `finish` closes it regardless.
class Sheet : public QDialog {
    Q_OBJECT

public:
    // Takes `content` as its only child, filling the sheet.
    Sheet(QWidget* content, bool dismissable, QWidget* parent);

    // The sheet holding `view` (or one of its ancestors), if any.
    static Sheet* enclosing(const QWidget* view);
    // The newest sheet shown over `window` (a top-level widget), or null.
    static Sheet* shownOver(const QWidget* window);
    // Hands the keyboard to `window`: to its sheet when one is up, else to the window itself.
    // Nothing happens while the window is hidden or minimised.
    static void activate(QWidget* window);

    // Shows the sheet over its window. A window that is on its way to the screen is waited
    // for: a sheet mapped before its window is managed would be an orphan to the window
    // manager, neither kept above the window nor brought back with it.
    void present();

    QWidget* content() const { return m_content; }
    bool dismissable() const { return m_dismissable; }
    // While `busy` answers true, Escape and the close button do nothing. Empty: never busy.
    void setBusy(std::function<bool()> busy) { m_busy = std::move(busy); }
    // Closes the sheet whatever it and its content say.
    void finish();

protected:
    void reject() override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* owner() const;
    void centre();

    QPointer<QWidget> m_content;
    bool m_dismissable;
    bool m_closing = false;
    QPointer<QWindow> m_awaited;
    std::function<bool()> m_busy;
};
