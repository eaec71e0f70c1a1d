/*
 * Carries out what the user asks of a job through a row's buttons, its activation or its menu.
 * Each request starts from an id that is looked up in the library, so an id whose job is gone does
 * nothing. The work then goes to the library, to the desktop service or to one of the window's
 * hooks, which are tested before use because they may be empty. Answers from the desktop can come
 * late, so their callbacks hold copies or the library and not this list. Stopping and retrying run
 * inside keepKeyboard(), which looks after the focus when the rows change.
 */
#include "library/view/DownloadListPrivate.h"

#include "engine/Transfer.h"
#include "library/Library.h"
#include "library/MediaFacts.h"
#include "library/view/DownloadListLook.h"
#include "library/view/DownloadListView.h"
#include "settings/SettingsPage.h"
#include "ui/DesktopService.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>

namespace {

// Shown both when the file is judged unplayable beforehand and when the desktop reports that it
// could not open it.
const QString unavailable = QStringLiteral("The file or a suitable player is unavailable. Check the save folder.");

// A public link the list may hand to the browser or the clipboard.
std::optional<QUrl> publicLink(const QString& text)
{
    if (!Transfer::validLink(text))
        return std::nullopt;
    // Strict parsing refuses malformed text instead of repairing it, and a text without a scheme,
    // such as "example.com/a", counts as relative.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

} // namespace

// `button` is the number of a listlook::Button; a press for an id the library no longer holds is
// ignored.
void DownloadList::Private::press(const QUuid& id, int button)
{
    const Item* found = model->find(id);
    if (!found)
        return;
    switch (listlook::Button(button)) {
    case listlook::Button::cancel:
        // The id is captured by value, so the action does not depend on the caller's reference.
        keepKeyboard([this, id] { model->stop(id); });
        break;
    case listlook::Button::retry:
        retry(id);
        break;
    case listlook::Button::mediaTools:
        if (callbacks.media)
            callbacks.media(Item(*found));
        break;
    case listlook::Button::showInFinder:
        showInFinder(id);
        break;
    // The menu button has no action here; actions() builds the menu.
    case listlook::Button::more:
        break;
    }
}

// The retry and both view changes run as one action, so the focus is checked once, after the last
// change to the rows.
void DownloadList::Private::retry(const QUuid& id)
{
    keepKeyboard([this, id] {
        model->retry(id);
        // Whether the queue took it or refused with a message, the new waiting job (or the
        // old entry) is visible under All with no status filter.
        q->setTab(LibraryTab::all);
        q->setStatus(statusNames().first());
    });
}

// Runs the action at once and compares the focus before and after. Focus that was elsewhere in the
// window is left alone, and so is focus that is still inside the list afterwards.
void DownloadList::Private::keepKeyboard(const std::function<void()>& action)
{
    // No focus widget at all counts as outside, and so does focus on the list widget itself, since
    // a widget is not its own ancestor.
    const bool inside = q->isAncestorOf(QApplication::focusWidget());
    action();
    if (!inside || q->isAncestorOf(QApplication::focusWidget()))
        return;
    // The rows were rebuilt under the keyboard; it goes back to the list, never on to the
    // window's next control.
    if (view->isVisible())
        view->setFocus(Qt::OtherFocusReason);
    else
        q->setFocus(Qt::OtherFocusReason);
}

void DownloadList::Private::activate(const QUuid& id)
{
    const Item* found = model->find(id);
    if (!found)
        return;
    // Saved jobs play, and failed or stopped ones are tried again; a job in another phase has
    // nothing to activate.
    if (found->phase == Phase::saved)
        play(id);
    else if (found->phase == Phase::failed || found->phase == Phase::stopped)
        retry(id);
}

void DownloadList::Private::play(const QUuid& id)
{
    // A job with no file recorded is passed over without a message.
    const Item* found = model->find(id);
    if (!found || !found->lastFile)
        return;
    const QString path = *found->lastFile;
    if (!MediaFacts::playable(path)) {
        model->setError(unavailable);
        return;
    }
    // The library outlives every list, so a late "nothing could open it" still shows.
    Library* library = model;
    desktop->open(QUrl::fromLocalFile(path), [library](bool opened) {
        if (!opened)
            library->setError(unavailable);
    });
}

// Tries to reveal the file itself and otherwise has the window open the save folder. That folder
// comes from the job's options, not from the path of the file.
void DownloadList::Private::showInFinder(const QUuid& id)
{
    const Item* found = model->find(id);
    if (!found)
        return;
    // Everything the late answer needs is copied here, so it touches neither the library's entry
    // nor this list.
    const Item item = *found;
    const QString folder = item.options.directory;
    const ListHooks hooks = callbacks;
    auto fallBack = [hooks, folder] {
        if (hooks.openFolder)
            hooks.openFolder(folder);
    };
    // A recorded path proves nothing about the disk, as the user may have moved or deleted the
    // file since.
    if (!item.lastFile || !QFileInfo::exists(*item.lastFile)) {
        fallBack();
        return;
    }
    // The file manager may answer later; by then this list may have been replaced, but the
    // window behind the hooks is still there.
    desktop->reveal(*item.lastFile, [fallBack](bool shown) {
        if (!shown)
            fallBack();
    });
}

// Which entries appear and which are enabled is settled from the item as it is now; an open menu
// does not follow later changes. An unknown id gives a null pointer, so callers must test the
// result.
QMenu* DownloadList::Private::actions(const QUuid& id, QWidget* parent)
{
    const Item* found = model->find(id);
    if (!found)
        return nullptr;
    const Item item = *found;
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("rowActions"));
    // Every entry looks the item up again when chosen: the job may have moved on meanwhile.
    QPointer<DownloadList> list(q);
    // Wraps an action so that it does nothing once the list is destroyed, which can happen while
    // the menu is still open.
    auto run = [list](std::function<void(DownloadList::Private*)> action) {
        return [list, action = std::move(action)] {
            if (list)
                action(list->d.get());
        };
    };

    menu->addAction(QStringLiteral("Show in Finder"), menu, run([id](Private* self) { self->showInFinder(id); }));
    if (const auto link = publicLink(item.link)) {
        const QString text = item.link;
        const QUrl url = *link;
        // Copying needs nothing from the list, so it skips run() and holds the service and the
        // text itself.
        menu->addAction(QStringLiteral("Copy Link Address"), menu, [service = desktop, text] { service->copy(text); });
        menu->addAction(QStringLiteral("Open Link in Browser"), menu, run([url](Private* self) {
                            self->desktop->open(url, {});
                        }));
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Paste Link"), menu, run([](Private* self) {
                        if (self->callbacks.paste)
                            self->callbacks.paste();
                    }));
    if (item.profile && publicLink(*item.profile)) {
        const QString profile = *item.profile;
        // A missing and an empty artist are treated alike, and the submenu then reads "Download
        // channel".
        const QString who = item.artist && !item.artist->isEmpty() ? *item.artist : QStringLiteral("channel");
        QMenu* channel = menu->addMenu(listlook::menuText(QStringLiteral("Download ") + who));
        channel->setObjectName(QStringLiteral("channelMenu"));
        channel->addAction(QStringLiteral("Download channel…"), channel, run([profile](Private* self) {
                               if (self->callbacks.channel)
                                   self->callbacks.channel(profile);
                           }));
        channel->addAction(QStringLiteral("Copy channel link"), channel, [service = desktop, profile] { service->copy(profile); });
        channel->addAction(QStringLiteral("Manage subscriptions…"), channel, run([](Private* self) {
                               if (self->callbacks.show)
                                   self->callbacks.show(toString(SettingsPage::subscriptions));
                           }));
    }
    if (item.phase == Phase::saved) {
        menu->addAction(QStringLiteral("Play"), menu, run([id](Private* self) { self->play(id); }));
        menu->addAction(QStringLiteral("Media Tools…"), menu, run([id](Private* self) {
                            if (const Item* current = self->model->find(id); current && self->callbacks.media)
                                self->callbacks.media(Item(*current));
                        }));
    }
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("Delete…"), menu, run([id](Private* self) {
                                          if (const Item* current = self->model->find(id))
                                              self->confirmDelete(*current);
                                      }));
    // A busy job has to be stopped before it can be deleted, so the entry is shown but disabled.
    remove->setEnabled(!isBusy(item.phase));
    // Passing no item asks for the confirmation that covers more than a single job.
    QAction* removeAll = menu->addAction(QStringLiteral("Delete All…"), menu,
                                         run([](Private* self) { self->confirmDelete(std::nullopt); }));
    removeAll->setEnabled(anyFinished());
    return menu;
}
