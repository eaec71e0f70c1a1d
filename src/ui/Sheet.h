#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>

// A sheet: a window-modal dialog over a window, holding one view. A sheet that may not be
// dismissed interactively ignores Escape and the close button; any sheet also stays while its
// content says it is busy (a job that must be stopped first), so the content is never torn
// down under running work. Only `finish` closes it regardless.
class Sheet : public QDialog {
    Q_OBJECT

public:
    // Takes `content` as its only child, filling the sheet.
    Sheet(QWidget* content, bool dismissable, QWidget* parent);

    // The sheet holding `view` (or one of its ancestors), if any.
    static Sheet* enclosing(const QWidget* view);

    QWidget* content() const { return m_content; }
    bool dismissable() const { return m_dismissable; }
    // While `busy` answers true, Escape and the close button do nothing. Empty: never busy.
    void setBusy(std::function<bool()> busy) { m_busy = std::move(busy); }
    // Closes the sheet whatever it and its content say.
    void finish();

protected:
    void reject() override;

private:
    QPointer<QWidget> m_content;
    bool m_dismissable;
    bool m_closing = false;
    std::function<bool()> m_busy;
};
