#include "Library.h"

#include "platform/ChildProcess.h"
#include "platform/LinkValidation.h"
#include "platform/Notifier.h"
#include "platform/UrlComponents.h"

#include <QFileInfo>
#include <QMultiHash>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>

namespace {

const QString stoppedDetail = QStringLiteral("Stopped · Retry to continue");
const QString powerReason = QStringLiteral("Finishing video downloads");

constexpr qint64 batchLimit = 1000;
constexpr qint64 parallelCeiling = 8;

// The title a new job shows until the source reports one: the link's host without "www.".
QString hostTitle(const QString& link)
{
    const auto url = platform::UrlComponents::parse(link);
    QString host = url ? url->host().value_or(QString()) : QString();
    host.remove(QStringLiteral("www."));
    return host.isEmpty() ? QStringLiteral("Video") : host;
}

QString upperId(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

bool Library::enqueue(const QString& text, const TransferOptions& options, bool subscribed)
{
    const std::optional<QString> refusal = queueLinks(text, options, subscribed);
    setError(refusal);
    return !refusal;
}

std::optional<QString> Library::queueLinks(const QString& text, const TransferOptions& options, bool subscribed)
{
    QStringList lines;
    for (const QString& piece : splitLines(text)) {
        const QString line = piece.trimmed();
        if (line.isEmpty())
            continue;
        if (lines.size() == batchLimit)
            return QStringLiteral("Choose up to 1,000 links per batch.");
        lines.append(line);
    }
    if (lines.isEmpty())
        return QStringLiteral("Paste a video link to start.");

    const TransferOptions planned = options.forPlan();
    const bool skip = planned.tune().skip;

    QSet<QString> taken;
    taken.reserve(m_items.size());
    // For the skip rule: the saved files of earlier downloads with these very options.
    QMultiHash<QString, QString> savedFiles;
    for (const Item& item : m_items) {
        if (isBusy(item.phase)) {
            if (item.options == planned)
                taken.insert(item.link);
        } else if (skip && item.phase == Phase::saved && !item.tool && item.options == planned) {
            savedFiles.insert(item.link, item.lastFile.value_or(QString()));
        }
    }
    const auto savedBefore = [&savedFiles](const QString& link) {
        for (auto it = savedFiles.constFind(link); it != savedFiles.cend() && it.key() == link; ++it)
            if (!it.value().isEmpty() && QFileInfo::exists(it.value()))
                return true;
        return false;
    };

    QList<Item> made;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString& line = lines.at(n);
        if (!platform::validLink(line))
            return QStringLiteral("Check link %1. Use one public video URL per line.").arg(n + 1);
        if (skip && savedBefore(line))
            continue;
        if (taken.contains(line))
            continue;
        taken.insert(line);
        made.append(Item::queued(line, hostTitle(line), planned, subscribed));
    }

    if (made.isEmpty())
        return QStringLiteral("These links are already queued or saved with these settings.");
    insertItems(0, made);
    persist();
    startNext();
    return std::nullopt;
}

void Library::enqueueNew(const QStringList& links)
{
    if (links.isEmpty())
        return;
    TransferOptions adapted = m_options;
    adapted.playlist = false;
    Tuning tuning = adapted.tune();
    tuning.skip = true;
    adapted.setTune(tuning);
    // The links come from a timer, not from the user: a refusal (they are all queued or saved
    // already) is no news for the alert, which would rise over any sheet, or alone on the
    // desktop with the window put away. The error is not touched: a message waiting for the
    // user stays.
    queueLinks(links.join(QLatin1Char('\n')), adapted, true);
}

void Library::startNext()
{
    struct Member {
        QString directory;
        bool playlist;
        QString key;
    };

    while (!m_closing && !m_paused) {
        const qint64 parallel = m_preferences.parallel;
        const qint64 running = m_active.size();
        if (parallel < 1 ? running >= 1 : running >= std::min(parallel, parallelCeiling))
            break;

        // A job being stopped keeps its place and its folder until its finished event.
        QList<Member> members;
        if (!m_active.isEmpty())
            for (const Item& item : m_items)
                if (m_active.contains(item.id))
                    members.append({item.options.directory, item.options.playlist,
                                    item.transferKey()});

        int candidate = -1;
        for (auto index = m_items.size() - 1; index >= 0 && candidate < 0; --index) {
            const Item& item = m_items.at(index);
            if (item.phase != Phase::waiting)
                continue;
            std::optional<QString> key;
            bool conflict = false;
            for (const Member& member : members) {
                if (member.directory != item.options.directory)
                    continue;
                if (member.playlist || item.options.playlist) {
                    conflict = true;
                    break;
                }
                if (!key)
                    key = item.transferKey();
                if (*key == member.key) {
                    conflict = true;
                    break;
                }
            }
            if (!conflict)
                candidate = int(index);
        }
        if (candidate < 0)
            break;

        Item& item = m_items[candidate];
        item.options = item.options.forPlan();
        item.phase = Phase::running;
        item.detail = QStringLiteral("Reading link…");
        const QUuid id = item.id;
        const QString link = item.link;
        const TransferOptions options = item.options;
        changeItem(candidate);

        const QPointer<Library> self(this);
        std::shared_ptr<RunningTransfer> transfer;
        if (m_environment.make)
            transfer = m_environment.make(link, options, [self, id](const TransferEvent& event) {
                if (self)
                    self->receive(id, event);
            });
        if (!transfer) {
            // A factory that cannot make a job must not leave it running forever.
            const int index = indexOf(id);
            if (index >= 0) {
                m_items[index].phase = Phase::failed;
                m_items[index].detail = QStringLiteral("Could not start yt-dlp. Check your local tools.");
                changeItem(index);
            }
            continue;
        }
        // Registered before start, so that the very first event finds it.
        m_active.insert(id, transfer);
        transfer->start();
    }
    updatePower();
}

void Library::receive(const QUuid& id, const TransferEvent& event)
{
    if (m_closing || !m_active.contains(id))
        return;
    const int index = indexOf(id);
    if (index < 0)
        return;
    Item& item = m_items[index];

    switch (event.kind) {
    case TransferEvent::Kind::title:
        if (event.text.isEmpty() || item.title == event.text)
            return;
        item.title = event.text;
        break;
    case TransferEvent::Kind::artist:
        if (item.artist == event.text)
            return;
        item.artist = event.text;
        break;
    case TransferEvent::Kind::profile: {
        const std::optional<QString> profile =
            event.text.isEmpty() ? std::nullopt : std::optional<QString>(event.text);
        if (item.profile == profile)
            return;
        item.profile = profile;
        break;
    }
    case TransferEvent::Kind::progress:
        if (item.phase == Phase::stopping)
            return;
        if (item.progress == event.fraction && item.detail == event.text)
            return;
        item.progress = event.fraction;
        item.detail = event.text;
        break;
    case TransferEvent::Kind::saved:
        item.count += 1;
        item.lastFile = event.text;
        break;
    case TransferEvent::Kind::finished:
        finish(index, event.message, event.cancelled);
        return;
    }
    changeItem(index);
}

void Library::finish(int index, const std::optional<QString>& message, bool cancelled)
{
    Item& item = m_items[index];
    if (item.phase == Phase::stopping || cancelled) {
        item.phase = Phase::stopped;
        item.detail = stoppedDetail;
    } else if (!message && item.count >= 1) {
        item.phase = Phase::saved;
        item.detail = item.count == 1 ? QStringLiteral("Saved")
                                      : QStringLiteral("%1 files saved").arg(item.count);
    } else if (!message) {
        item.phase = Phase::failed;
        item.detail = QStringLiteral("No file was saved. Check the link or try a different quality.");
    } else {
        item.phase = Phase::failed;
        item.detail = *message;
    }
    item.progress.reset();

    // We are inside the transfer's own callback here; let it go only once that has returned.
    std::shared_ptr<RunningTransfer> done = m_active.take(item.id);
    QMetaObject::invokeMethod(this, [done] {}, Qt::QueuedConnection);

    const Item finished = item;
    changeItem(index);
    if (finished.phase == Phase::saved)
        setNotice(finished);
    report(finished);
    if (finished.phase == Phase::saved && m_preferences.removeSaved)
        removeItemAt(index);
    persist();
    startNext();
}

void Library::report(const Item& item)
{
    QString title;
    if (item.phase == Phase::saved && m_preferences.notify)
        title = QStringLiteral("Download complete");
    else if (item.phase == Phase::failed && m_preferences.failure)
        title = QStringLiteral("Download needs attention");
    else
        return;
    // Only an application running as itself is handed a notifier (see Environment).
    if (!m_environment.notifier)
        return;
    m_environment.notifier->post(upperId(item.id), title, item.title, m_preferences.sound);
}

void Library::stop(const QUuid& id)
{
    const int index = indexOf(id);
    if (index < 0)
        return;
    Item& item = m_items[index];
    if (item.phase == Phase::waiting) {
        item.phase = Phase::stopped;
        item.detail = QStringLiteral("Cancelled before download");
        changeItem(index);
        persist();
    } else if (item.phase == Phase::running && m_active.contains(id)) {
        item.phase = Phase::stopping;
        item.detail = QStringLiteral("Stopping…");
        changeItem(index);
        // Held here: the cancel may end the job before it returns.
        const std::shared_ptr<RunningTransfer> transfer = m_active.value(id);
        transfer->cancel();
    }
}

void Library::retry(const QUuid& id)
{
    const int index = indexOf(id);
    if (index < 0)
        return;
    const Item old = m_items.at(index);
    if (isBusy(old.phase))
        return;
    if (!platform::validLink(old.link)) {
        setError(QStringLiteral("Add a new public link instead."));
        return;
    }
    for (const Item& item : m_items) {
        if (isBusy(item.phase) && item.link == old.link && item.options == old.options) {
            setError(QStringLiteral("Already in the queue."));
            return;
        }
    }

    // A retried job is a new item; it keeps the options as stored, not normalised again.
    const Item fresh = Item::queued(old.link, old.title, old.options, old.subscribed);
    removeItemAt(index);
    insertItems(0, {fresh});
    persist();
    startNext();
}

void Library::clear(const std::optional<QUuid>& id)
{
    if (id) {
        const int index = indexOf(*id);
        if (index >= 0 && !isBusy(m_items.at(index).phase))
            removeItemAt(index);
    } else {
        // From the end, so that each removal moves as little as possible.
        for (auto index = m_items.size() - 1; index >= 0; --index)
            if (!isBusy(m_items.at(index).phase))
                removeItemAt(int(index));
    }
    if (!id || (m_notice && m_notice->id == *id))
        setNotice(std::nullopt);

    // Also drops what retried items left behind.
    if (!m_previews.isEmpty() || !m_checked.isEmpty()) {
        QSet<QUuid> present;
        present.reserve(m_items.size());
        for (const Item& item : m_items)
            present.insert(item.id);
        bool pruned = false;
        for (auto it = m_previews.begin(); it != m_previews.end();) {
            if (present.contains(it.key())) {
                ++it;
            } else {
                it = m_previews.erase(it);
                pruned = true;
            }
        }
        m_checked.intersect(present);
        if (pruned)
            emit previewsPruned();
    }
    persist();
}

void Library::shutdown()
{
    m_closing = true;
    // Phases stay as they are: the jobs are saved busy and come back interrupted.
    const QList<std::shared_ptr<RunningTransfer>> running = m_active.values();
    for (const auto& transfer : running)
        transfer->cancel();
    // A probe that hangs would otherwise hold the process until its watchdog fires; it ends
    // as a cancelled transfer does, and the probes still queued never start.
    m_inspection->clear();
    m_probeStop->stop(std::chrono::milliseconds(2000));
    updatePower();
    // The last save of the run: the process may end right after this.
    waitForSaves();
}

void Library::updatePower()
{
    const auto& inhibitor = m_environment.inhibitor;
    if (!inhibitor)
        return;
    const bool wanted = !m_closing && m_preferences.awake && !m_active.isEmpty();
    if (wanted && !inhibitor->held())
        inhibitor->acquire(powerReason);
    else if (!wanted && inhibitor->held())
        inhibitor->release();
}
