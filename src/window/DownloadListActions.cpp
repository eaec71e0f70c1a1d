/*
 * Carries out what a row of the download list offers, through its buttons or its menu. A request
 * arrives with an item's id, which is looked up in the model; the work then goes to the model, to
 * the desktop functions or to the callbacks, and a desktop function or callback that is not set is
 * skipped. Ids are used because an item can change or vanish between the showing of a row and the
 * click. systemDesktop() supplies the desktop functions that talk to the real system.
 */
#include "window/DownloadListPrivate.h"

#include "engine/Transfer.h"
#include "library/Library.h"
#include "library/MediaFacts.h"
#include "platform/FileManager.h"
#include "window/DownloadListLook.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>

namespace {

const QString unavailable = QStringLiteral("The file or a suitable player is unavailable. Check the save folder.");

void copyText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

// A public link the list may hand to the browser or the clipboard.
std::optional<QUrl> publicLink(const QString& text)
{
    if (!Transfer::validLink(text))
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    // The strict parse can still accept text without a scheme: "watch/1" is a valid but relative
    // URL, which a browser could not open.
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

} // namespace

namespace downloadlist {

// Both functions report success, and their callers depend on it: play() shows an error on false,
// and showInFinder() falls back to the save folder.
DownloadList::Desktop systemDesktop()
{
    DownloadList::Desktop desktop;
    desktop.open = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    desktop.reveal = [](const QString& file) {
        if (platform::FileManager().showItem(file))
            return true;
        // When the file manager cannot select the file, its folder is opened instead: for
        // /home/me/clip.mp4 that is /home/me.
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
    };
    return desktop;
}

} // namespace downloadlist

// The button arrives as a plain number and is turned back into listlook::Button. An id no longer
// in the model is ignored.
void DownloadList::Private::press(const QUuid& id, int button)
{
    const Item* found = model->find(id);
    if (!found)
        return;
    switch (listlook::Button(button)) {
    case listlook::Button::cancel:
        model->stop(id);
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
    case listlook::Button::more:
        break;
    }
}

void DownloadList::Private::retry(const QUuid& id)
{
    model->retry(id);
    // Whether the queue took it or refused with a message, the new waiting job (or the old
    // entry) is visible under All with no status filter.
    q->setTab(LibraryTab::all);
    // This relies on statusNames() keeping the entry without a filter in first place.
    q->setStatus(statusNames().first());
}

// An item without a recorded file is passed over silently. If the file is not playable, no opener
// is set or the opener fails, the one shared message is shown.
void DownloadList::Private::play(const QUuid& id)
{
    const Item* found = model->find(id);
    if (!found || !found->lastFile)
        return;
    const QString path = *found->lastFile;
    if (MediaFacts::playable(path) && desktop.open && desktop.open(QUrl::fromLocalFile(path)))
        return;
    model->setError(unavailable);
}

void DownloadList::Private::showInFinder(const QUuid& id)
{
    const Item* found = model->find(id);
    if (!found)
        return;
    // The copy keeps the folder at hand for the fallback below, whatever happens to the model's
    // entry during the desktop call.
    const Item item = *found;
    // The tests run in order and stop at the first failure; a missing file, an unset function or a
    // failed reveal all lead to the item's save folder.
    if (item.lastFile && QFileInfo::exists(*item.lastFile) && desktop.reveal && desktop.reveal(*item.lastFile))
        return;
    if (callbacks.openFolder)
        callbacks.openFolder(item.options.directory);
}

// Builds the menu for one item, or returns null when the id is gone, which the caller must check.
// The entries offered and their enabled state are settled now from a copy of the item. The menu
// belongs to the parent passed in.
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
    // Wraps an action so that it does nothing once the list has been destroyed; the guarded
    // pointer turns null then. The action receives the list's private part at the time of the
    // click.
    auto run = [list](std::function<void(DownloadList::Private*)> action) {
        return [list, action = std::move(action)] {
            if (list)
                action(list->d.get());
        };
    };

    menu->addAction(QStringLiteral("Show in Finder"), menu, run([id](Private* d) { d->showInFinder(id); }));
    if (const auto link = publicLink(item.link)) {
        const QString text = item.link;
        const QUrl url = *link;
        // Copying needs nothing from the list, so this entry holds its own text and skips run().
        menu->addAction(QStringLiteral("Copy Link Address"), menu, [text] { copyText(text); });
        menu->addAction(QStringLiteral("Open Link in Browser"), menu, run([url](Private* d) {
                            if (d->desktop.open)
                                d->desktop.open(url);
                        }));
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Paste Link"), menu, run([](Private* d) {
                        if (d->callbacks.paste)
                            d->callbacks.paste();
                    }));
    if (item.profile && publicLink(*item.profile)) {
        const QString profile = *item.profile;
        // A missing or empty artist gives the title "Download channel".
        const QString who = item.artist && !item.artist->isEmpty() ? *item.artist : QStringLiteral("channel");
        QMenu* channel = menu->addMenu(listlook::menuText(QStringLiteral("Download ") + who));
        channel->setObjectName(QStringLiteral("channelMenu"));
        channel->addAction(QStringLiteral("Download channel…"), channel, run([profile](Private* d) {
                               if (d->callbacks.channel)
                                   d->callbacks.channel(profile);
                           }));
        channel->addAction(QStringLiteral("Copy channel link"), channel, [profile] { copyText(profile); });
        channel->addAction(QStringLiteral("Manage subscriptions…"), channel, run([](Private* d) {
                               if (d->callbacks.show)
                                   d->callbacks.show(QStringLiteral("Subscriptions"));
                           }));
    }
    if (item.phase == Phase::saved) {
        menu->addAction(QStringLiteral("Play"), menu, run([id](Private* d) { d->play(id); }));
        menu->addAction(QStringLiteral("Media Tools…"), menu, run([id](Private* d) {
                            // The item is looked up again, so the callback gets its present state,
                            // and nothing happens if it was removed while the menu was open.
                            if (const Item* current = d->model->find(id); current && d->callbacks.media)
                                d->callbacks.media(Item(*current));
                        }));
    }
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("Delete…"), menu, run([id](Private* d) {
                                          if (const Item* current = d->model->find(id))
                                              d->confirmDelete(*current);
                                      }));
    remove->setEnabled(!isBusy(item.phase));
    // An empty value in place of an item stands for deleting all, so this entry does not depend on
    // the row it was opened from.
    QAction* removeAll = menu->addAction(QStringLiteral("Delete All…"), menu,
                                         run([](Private* d) { d->confirmDelete(std::nullopt); }));
    removeAll->setEnabled(anyFinished());
    return menu;
}
