/*
 * Runs a check as a chain of steps over a list of sources. A run starts in check; next hands one
 * listing to the thread pool, apply takes the result on the main thread, queues what is new and
 * calls next again, and finish saves and reports once the sources are used up. The run's state
 * travels along in a shared pointer, and the busy flag stays set until the chain ends, so two runs
 * do not overlap. The timer kept by sync starts checks on its own.
 */
#include "SubscriptionMonitor.h"

#include "FeedSource.h"
#include "library/Library.h"

#include <QCoreApplication>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

namespace {

// Ids of a source kept in `seen`, newest first.
constexpr qsizetype seenLimit = 200;

// Listings wait behind anything more urgent in the shared pool.
constexpr int listingPriority = -1;

} // namespace

// One check in progress: the sources still to do and what has been counted so far.
struct SubscriptionMonitor::Run {
    QPointer<Library> library;
    QStringList sources;
    qsizetype index = 0;
    int queued = 0;
    int baselines = 0;
    int unavailable = 0;
};

SubscriptionMonitor& SubscriptionMonitor::shared()
{
    static QPointer<SubscriptionMonitor> instance;
    if (!instance)
        instance = new SubscriptionMonitor({}, std::chrono::hours(1), QCoreApplication::instance());
    return *instance;
}

SubscriptionMonitor::SubscriptionMonitor(Listing listing, std::chrono::milliseconds hour,
                                         QObject* parent)
    : QObject(parent)
    , m_listing(std::move(listing))
    , m_hour(hour)
{
    if (!m_listing) {
        // Each copy of the listing function holds a share of the source, so a task in the pool can
        // finish its listing after the monitor is gone.
        const auto source = std::make_shared<const FeedSource>();
        m_listing = [source](const QString& address) { return source->read(address); };
    }
}

SubscriptionMonitor::~SubscriptionMonitor() = default;

void SubscriptionMonitor::sync(Library* library)
{
    // Set ahead of the early return below, so a running timer checks the new library even when the
    // cadence is the same.
    m_library = library;
    bool wanted = false;
    int interval = 0;
    if (library) {
        const Preferences& preferences = library->preferences();
        const qint64 hours = preferences.interval;
        wanted = preferences.accepted && !preferences.subscriptions.isEmpty()
            && (hours == 1 || hours == 6 || hours == 24);
        interval = wanted ? static_cast<int>(hours) : 0;
    }
    const int cadence = wanted ? interval : 0;
    // An unchanged cadence keeps the running timer and its schedule.
    if (cadence == m_cadence)
        return;
    m_cadence = cadence;
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    if (!wanted)
        return;
    m_timer = new QTimer(this);
    m_timer->setInterval(m_hour * cadence);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_library && m_library->preferences().interval > 0)
            check(m_library);
    });
    m_timer->start();
}

void SubscriptionMonitor::check(Library* library, const std::optional<QString>& only)
{
    if (m_busy || !library)
        return;
    const Preferences& preferences = library->preferences();
    if (!preferences.accepted)
        return;
    // The run gets its own copy of the list, so following or unfollowing during the check cannot
    // shift its index. An address given in `only` must still be among the subscriptions when its
    // listing returns, or apply drops it.
    const QStringList sources = only ? QStringList{*only} : preferences.subscriptions;
    if (sources.isEmpty())
        return;

    setStatus(QStringLiteral("Checking public uploads…"));
    setBusy(true);
    auto run = std::make_shared<Run>();
    run->library = library;
    run->sources = sources;
    next(run);
}

void SubscriptionMonitor::next(const std::shared_ptr<Run>& run)
{
    if (!run->library) {
        // The library went away mid-check: nothing is left to record anything in.
        setBusy(false);
        return;
    }
    if (run->index >= run->sources.size()) {
        finish(run);
        return;
    }

    const QString source = run->sources.at(run->index);
    const QPointer<SubscriptionMonitor> self(this);
    QThreadPool::globalInstance()->start(
        [self, run, source, listing = m_listing] {
            std::optional<QStringList> listed = listing(source);
            // The application object outlives every pool task; the monitor is looked at only
            // back on the main thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, run, listed = std::move(listed)] {
                    if (self)
                        self->apply(run, listed);
                },
                Qt::QueuedConnection);
        },
        listingPriority);
}

void SubscriptionMonitor::apply(const std::shared_ptr<Run>& run,
                                const std::optional<QStringList>& listed)
{
    Library* library = run->library;
    if (!library) {
        next(run);
        return;
    }
    const QString source = run->sources.at(run->index);
    ++run->index;

    // Unfollowed while its listing ran: as if it had never been in the list.
    if (!library->preferences().subscriptions.contains(source)) {
        next(run);
        return;
    }
    if (!listed) {
        ++run->unavailable;
        next(run);
        return;
    }

    const QStringList previous = library->preferences().seen.value(source);
    const QSet<QString> listedSet(listed->begin(), listed->end());
    // With no id in common, fresh gives nothing and the listing just becomes the new baseline, as
    // on a source's first check, when previous is empty.
    const bool anchored = std::any_of(previous.begin(), previous.end(),
                                      [&](const QString& id) { return listedSet.contains(id); });
    if (!anchored)
        ++run->baselines;

    const QStringList fresh = FeedSource::fresh(*listed, previous);
    if (!fresh.isEmpty()) {
        QStringList links;
        for (const QString& id : fresh)
            links.append(FeedSource::mainAddress() + QStringLiteral("/watch?v=") + id);
        const qsizetype before = library->items().size();
        library->enqueueNew(links);
        run->queued += static_cast<int>(std::max<qsizetype>(0, library->items().size() - before));
    }

    // The listing goes first, then the known ids it no longer shows: e, d, c listed with c, b, a
    // known gives e, d, c, b, a. Thanks to the older ids a later listing can still find an anchor
    // when the newest known entries have been removed. The cut drops the oldest.
    QStringList seen = *listed;
    for (const QString& id : previous)
        if (!listedSet.contains(id))
            seen.append(id);
    seen = seen.mid(0, seenLimit);
    // Copied here, after the entries were queued, so a preference changed by then is not written
    // back with its old value.
    Preferences preferences = library->preferences();
    preferences.seen.insert(source, seen);
    library->setPreferences(preferences);

    next(run);
}

void SubscriptionMonitor::finish(const std::shared_ptr<Run>& run)
{
    // The library is not null here, as next has just tested it. The seen lists are persisted once
    // for the whole run. The summary is set and busy cleared before checked is emitted, so a
    // listener can read the result and start another check.
    run->library->persist();
    QString summary = QStringLiteral("%1 queued · %2 baselines saved").arg(run->queued).arg(run->baselines);
    if (run->unavailable > 0)
        summary += QStringLiteral(" · %1 unavailable. Check the link and connection.").arg(run->unavailable);
    setStatus(summary);
    setBusy(false);
    emit checked();
}

void SubscriptionMonitor::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void SubscriptionMonitor::setStatus(const QString& status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}
