/*
 * Drives a SubscriptionMonitor against a temporary Library and looks at what a check queues, which
 * ids it records as seen, and when the repeating timer exists. The usual path is this: the
 * preferences name the sources, a table of scripted answers plays the listings on a worker thread,
 * the monitor compares them with the seen ids and emits checked, and the test reads the status
 * line, the items and the preferences. Results arrive after check() has returned, so tests wait
 * for the signal. The scripted listing is captured by address and has to outlive the monitor that
 * calls it.
 */
#include "subscriptions/SubscriptionMonitor.h"

#include "library/HistoryFile.h"
#include "library/Library.h"
#include "subscriptions/FeedSource.h"
#include "support/FakeTools.h"
#include "support/IdleTransfer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include <condition_variable>
#include <map>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using testsupport::TempDir;
using testsupport::waitFor;

const QString sourceA = QStringLiteral("https://www.youtube.com/@alpha/videos");
const QString sourceB = QStringLiteral("https://www.youtube.com/@bravo/videos");
const QString sourceC = QStringLiteral("https://www.youtube.com/playlist?list=PLcharlie01");

// Entry ids of 11 characters: prefix and number.
QStringList idsFrom(const QString& prefix, int first, int count)
{
    // The number is padded with zeros to fill what the prefix leaves of 11 characters:
    // idsFrom("a", 0, 15) runs from a0000000000 to a0000000014. Different prefix letters give
    // lists that share no id.
    QStringList ids;
    for (int n = first; n < first + count; ++n)
        ids.append(prefix + QStringLiteral("%1").arg(n, 11 - prefix.size(), 10, QLatin1Char('0')));
    return ids;
}

QString watch(const QString& id)
{
    return QStringLiteral("https://www.youtube.com/watch?v=") + id;
}

// A listing played from a table, on whatever worker thread asks. A source can be held at
// its start until the test lets it go.
class ScriptedListing {
public:
    // Wakes a worker that still waits, but does not wait for it to leave the lambda, so the
    // monitor has to be idle before this object goes.
    ~ScriptedListing() { releaseAll(); }

    // Replaces the answer for a source; nullopt makes its listing fail. The table is read after
    // the wait, so an answer changed while its source is held still counts.
    void answer(const QString& source, std::optional<QStringList> ids)
    {
        const std::lock_guard guard(m_lock);
        m_answers[source] = std::move(ids);
    }
    void hold(const QString& source)
    {
        const std::lock_guard guard(m_lock);
        m_held.insert(source);
    }
    void release(const QString& source)
    {
        {
            const std::lock_guard guard(m_lock);
            m_held.remove(source);
        }
        // One condition variable serves all sources, so each waiter wakes and tests its own source
        // again; those still held go back to waiting.
        m_wake.notify_all();
    }
    void releaseAll()
    {
        {
            const std::lock_guard guard(m_lock);
            m_held.clear();
        }
        m_wake.notify_all();
    }
    // A copy in call order. Calls are entered before their wait, so finding a held source here
    // means the worker has reached it.
    QStringList calls() const
    {
        const std::lock_guard guard(m_lock);
        return m_calls;
    }
    int overlaps() const
    {
        const std::lock_guard guard(m_lock);
        return m_overlaps;
    }

    SubscriptionMonitor::Listing function()
    {
        return [this](const QString& source) {
            std::unique_lock guard(m_lock);
            m_calls.append(source);
            // The lock is free only during the wait below, so a second call can be noticed only
            // while a first one is held. To prove that listings do not overlap, a test has to hold
            // a source: with A held, a call for B would raise m_running to 2.
            if (++m_running > 1)
                ++m_overlaps;
            // Waiting gives up the lock, so the test can still read calls() and change the holds
            // meanwhile.
            m_wake.wait(guard, [&] { return !m_held.contains(source); });
            --m_running;
            const auto found = m_answers.find(source);
            // A source without an entry answers like a failed one, so a listing the test did not
            // plan shows up as unavailable.
            return found == m_answers.end() ? std::nullopt : found->second;
        };
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::map<QString, std::optional<QStringList>> m_answers;
    QSet<QString> m_held;
    QStringList m_calls;
    int m_running = 0;
    int m_overlaps = 0;
};

// Gives each test its own library and a monitor wired to the scripted listing. Members are
// destroyed in reverse order: monitor, library, listing, folder. The listing also has to come
// before the monitor because the monitor's initializer uses it.
class SubscriptionMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Library::Environment environment;
        environment.make = testsupport::idleFactory();
        library = std::make_unique<Library>(historyFile(), environment);
        TransferOptions options = library->options();
        options.directory = dir.path();
        library->setOptions(options);
    }

    void TearDown() override
    {
        // Must come before the wait: a test that stopped at a failed ASSERT may have left a source
        // held, and busy() would then stay true for the full 5 seconds.
        listing.releaseAll();
        // Let a check that is still out come back before the library goes.
        waitFor([this] { return !monitor || !monitor->busy(); }, 5000);
    }

    QString historyFile() const { return dir.file(QStringLiteral("history.json")); }

    // Rewrites three settings and keeps the rest, the seen ids among them. Leaving out the
    // interval puts it back to 0, which means no timer.
    void follow(const QStringList& sources, qint64 interval = 0, bool accepted = true)
    {
        Preferences preferences = library->preferences();
        preferences.accepted = accepted;
        preferences.subscriptions = sources;
        preferences.interval = interval;
        library->setPreferences(preferences);
    }
    void setSeen(const QString& source, const QStringList& ids)
    {
        Preferences preferences = library->preferences();
        preferences.seen.insert(source, ids);
        library->setPreferences(preferences);
    }
    QStringList seen(const QString& source) const { return library->preferences().seen.value(source); }

    // Runs one check to its end and returns its status line.
    QString checkAll(const std::optional<QString>& only = std::nullopt)
    {
        // For checks that must really start: a dropped request leaves busy() false and fails here.
        // These are EXPECTs because gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        QSignalSpy done(monitor.get(), &SubscriptionMonitor::checked);
        monitor->check(library.get(), only);
        EXPECT_TRUE(monitor->busy());
        EXPECT_EQ(monitor->status(), QStringLiteral("Checking public uploads…"));
        EXPECT_TRUE(waitFor([&] { return done.count() == 1; }));
        EXPECT_FALSE(monitor->busy());
        return monitor->status();
    }

    QStringList links() const
    {
        QStringList result;
        for (const Item& item : library->items())
            result.append(item.link);
        return result;
    }

    TempDir dir;
    ScriptedListing listing;
    std::unique_ptr<Library> library;
    std::unique_ptr<SubscriptionMonitor> monitor =
        std::make_unique<SubscriptionMonitor>(listing.function(), 1h);
};

TEST_F(SubscriptionMonitorTest, firstCheckRecordsABaselineAndQueuesNothing)
{
    follow({sourceA});
    const QStringList listed = idsFrom("a", 0, 15);
    listing.answer(sourceA, listed);

    EXPECT_EQ(checkAll(), QStringLiteral("0 queued · 1 baselines saved"));
    EXPECT_TRUE(library->items().isEmpty());
    EXPECT_EQ(seen(sourceA), listed);

    // The check's own save brings the new baseline to the history file.
    const auto stored = [&] {
        // Read again until the list shows up, since the write may end after the signal; a file
        // that does not decode counts as empty.
        const auto session = historyfile::decode(testsupport::readAll(historyFile()));
        return session ? session->preferences.seen.value(sourceA) : QStringList();
    };
    EXPECT_TRUE(waitFor([&] { return stored() == listed; }));
}

// The listing is n0 to n2 followed by k0 to k11, 15 entries. The three in front of the first known
// id are new and are queued as n2, n1, n0. Seen then holds 18 ids, because k12 to k14 stay
// although they fell off the listing.
TEST_F(SubscriptionMonitorTest, newUploadsAreQueuedOldestFirst)
{
    follow({sourceA});
    const QStringList known = idsFrom("k", 0, 15);
    setSeen(sourceA, known);
    const QStringList uploads = idsFrom("n", 0, 3); // n0 newest
    listing.answer(sourceA, uploads + known.mid(0, 12));

    EXPECT_EQ(checkAll(), QStringLiteral("3 queued · 0 baselines saved"));
    EXPECT_EQ(links(), (QStringList{watch(uploads[2]), watch(uploads[1]), watch(uploads[0])}));
    for (const Item& item : library->items()) {
        EXPECT_TRUE(item.subscribed);
        EXPECT_FALSE(item.options.playlist);
        EXPECT_TRUE(item.options.tune().skip);
    }
    // The listing in front, then what it no longer shows.
    EXPECT_EQ(seen(sourceA), uploads + known);
}

// Three uploads are new to the baseline, but n1 already waits in the queue. The status counts what
// was added: 2, for 3 items in all.
TEST_F(SubscriptionMonitorTest, queuedCountsOnlyJobsTheQueueAdded)
{
    follow({sourceA});
    const QStringList known = idsFrom("k", 0, 15);
    setSeen(sourceA, known);
    const QStringList uploads = idsFrom("n", 0, 3);
    listing.answer(sourceA, uploads + known.mid(0, 12));
    // One of the uploads is already waiting with the same options.
    library->enqueueNew({watch(uploads[1])});
    ASSERT_EQ(library->items().size(), 1);

    EXPECT_EQ(checkAll(), QStringLiteral("2 queued · 0 baselines saved"));
    EXPECT_EQ(library->items().size(), 3);
}

// With none of the 15 entries known, nothing marks where the new ones end, so the check queues
// nothing and counts a baseline. The old ids stay behind the new: 15 and 20 make 35.
TEST_F(SubscriptionMonitorTest, allFifteenUnknownResetsTheBaseline)
{
    follow({sourceA});
    const QStringList old = idsFrom("o", 0, 20);
    setSeen(sourceA, old);
    const QStringList listed = idsFrom("z", 0, 15);
    listing.answer(sourceA, listed);

    EXPECT_EQ(checkAll(), QStringLiteral("0 queued · 1 baselines saved"));
    EXPECT_TRUE(library->items().isEmpty());
    EXPECT_EQ(seen(sourceA), listed + old);
}

// The listing shows 5 new and 10 known ids against 200 seen. Merged without duplicates that makes
// 205, and the cut takes the tail: o195 to o199 go, the newest ids stay for the next comparison.
TEST_F(SubscriptionMonitorTest, seenNeverHoldsMoreThanTwoHundred)
{
    follow({sourceA});
    const QStringList old = idsFrom("o", 0, 200);
    setSeen(sourceA, old);
    const QStringList uploads = idsFrom("n", 0, 5);
    listing.answer(sourceA, uploads + old.mid(0, 10));

    EXPECT_EQ(checkAll(), QStringLiteral("5 queued · 0 baselines saved"));
    EXPECT_EQ(seen(sourceA), uploads + old.mid(0, 195));
}

// B keeps its 4 ids after the failure, so its next check still has a baseline to compare with,
// while A is counted as usual.
TEST_F(SubscriptionMonitorTest, failedListingLeavesSeenAndAddsTheUnavailableClause)
{
    follow({sourceA, sourceB});
    listing.answer(sourceA, idsFrom("a", 0, 15));
    listing.answer(sourceB, std::nullopt);
    const QStringList before = idsFrom("b", 0, 4);
    setSeen(sourceB, before);

    EXPECT_EQ(checkAll(), QStringLiteral("0 queued · 1 baselines saved · 1 unavailable. Check the "
                                         "link and connection."));
    EXPECT_EQ(seen(sourceB), before);
    EXPECT_EQ(listing.calls(), (QStringList{sourceA, sourceB}));
}

// Whether a source is followed has to be asked again when its answer arrives. B was followed when
// the check began but not when its listing returned, so it counts neither as a baseline nor as
// unavailable.
TEST_F(SubscriptionMonitorTest, sourceUnfollowedDuringItsListingLeavesNoTrace)
{
    follow({sourceA, sourceB});
    listing.answer(sourceA, idsFrom("a", 0, 15));
    listing.answer(sourceB, idsFrom("b", 0, 15));
    listing.hold(sourceB);

    QSignalSpy done(monitor.get(), &SubscriptionMonitor::checked);
    monitor->check(library.get());
    ASSERT_TRUE(waitFor([&] { return listing.calls().contains(sourceB); }));
    follow({sourceA});
    listing.release(sourceB);
    ASSERT_TRUE(waitFor([&] { return done.count() == 1; }));

    EXPECT_EQ(monitor->status(), QStringLiteral("0 queued · 1 baselines saved"));
    EXPECT_FALSE(library->preferences().seen.contains(sourceB));
    EXPECT_TRUE(library->preferences().seen.contains(sourceA));
}

// A is held so that the check is surely still running when the two extra requests come. A request
// kept for later would show as a fourth call or a second checked signal.
TEST_F(SubscriptionMonitorTest, requestsDuringACheckAreDroppedAndListingsNeverOverlap)
{
    follow({sourceA, sourceB, sourceC});
    for (const QString& source : {sourceA, sourceB, sourceC})
        listing.answer(source, idsFrom("x", 0, 15));
    listing.hold(sourceA);

    QSignalSpy done(monitor.get(), &SubscriptionMonitor::checked);
    monitor->check(library.get());
    ASSERT_TRUE(waitFor([&] { return !listing.calls().isEmpty(); }));
    monitor->check(library.get());
    monitor->check(library.get(), sourceC);
    EXPECT_EQ(monitor->status(), QStringLiteral("Checking public uploads…"));
    listing.release(sourceA);
    ASSERT_TRUE(waitFor([&] { return done.count() == 1; }));

    EXPECT_EQ(listing.calls(), (QStringList{sourceA, sourceB, sourceC}));
    EXPECT_EQ(listing.overlaps(), 0);
    EXPECT_EQ(monitor->status(), QStringLiteral("0 queued · 3 baselines saved"));
    EXPECT_EQ(done.count(), 1);
}

TEST_F(SubscriptionMonitorTest, checkOfOneSourceListsOnlyThatSource)
{
    follow({sourceA, sourceB});
    listing.answer(sourceB, idsFrom("b", 0, 15));
    EXPECT_EQ(checkAll(sourceB), QStringLiteral("0 queued · 1 baselines saved"));
    EXPECT_EQ(listing.calls(), QStringList{sourceB});
}

// Three requests are dropped, each for its own reason: terms not accepted, no sources, no library.
// Reading busy() directly is enough, because a check that starts is busy as soon as check()
// returns.
TEST_F(SubscriptionMonitorTest, nothingHappensBeforeTheTermsOrWithNothingToCheck)
{
    follow({sourceA}, 0, false);
    listing.answer(sourceA, idsFrom("a", 0, 15));
    monitor->check(library.get());
    EXPECT_FALSE(monitor->busy());
    follow({}, 0, true);
    monitor->check(library.get());
    EXPECT_FALSE(monitor->busy());
    monitor->check(nullptr);
    EXPECT_FALSE(monitor->busy());
    EXPECT_EQ(monitor->status(), QString());

    // A request that is dropped keeps the last status text.
    follow({sourceA});
    const QString last = checkAll();
    follow({}, 0, true);
    monitor->check(library.get());
    EXPECT_EQ(monitor->status(), last);
    EXPECT_EQ(listing.calls().size(), 1);
}

// Intervals of 1, 6 and 24 run a timer. Other values, such as 12, 48 or -1, give cadence 0 and no
// timer, as does a valid interval without accepted terms or without a source.
TEST_F(SubscriptionMonitorTest, syncRunsATimerOnlyWhenItIsWanted)
{
    struct Row {
        qint64 interval;
        bool accepted;
        bool followed;
        int cadence;
    };
    const Row rows[] = {
        {1, true, true, 1},   {6, true, true, 6},   {24, true, true, 24}, {12, true, true, 0},
        {0, true, true, 0},   {-1, true, true, 0},  {6, false, true, 0},  {6, true, false, 0},
        {48, true, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.interval);
        // Start from a running timer each time, so a stop is seen too.
        follow({sourceA}, 24);
        monitor->sync(library.get());
        ASSERT_TRUE(monitor->timer() && monitor->timer()->isActive());

        follow(row.followed ? QStringList{sourceA} : QStringList{}, row.interval, row.accepted);
        monitor->sync(library.get());
        EXPECT_EQ(monitor->cadence(), row.cadence);
        EXPECT_EQ(monitor->timer() != nullptr, row.cadence > 0);
        if (monitor->timer()) {
            EXPECT_TRUE(monitor->timer()->isActive());
            EXPECT_EQ(monitor->timer()->intervalAsDuration(), std::chrono::hours(row.cadence));
        }
        // Leave no timer behind for the next row.
        follow({});
        monitor->sync(library.get());
        ASSERT_FALSE(monitor->timer());
    }
}

// If each sync replaced the timer, frequent calls would keep pushing the next check back, so an
// unchanged cadence has to keep the same object.
TEST_F(SubscriptionMonitorTest, syncTwiceKeepsTheSchedule)
{
    follow({sourceA}, 6);
    monitor->sync(library.get());
    // QPointer turns null when the timer is deleted. A plain pointer would dangle, and a new timer
    // allocated at the same address would look like the old one.
    const QPointer<const QTimer> first = monitor->timer();
    ASSERT_TRUE(first);
    monitor->sync(library.get());
    EXPECT_EQ(monitor->timer(), first.data());

    // A new cadence is a new schedule; the old timer is stopped.
    follow({sourceA}, 1);
    monitor->sync(library.get());
    EXPECT_NE(monitor->timer(), first.data());
    EXPECT_TRUE(!first || !first->isActive());
}

// The timer is fired by hand: its hour is a real one, so nothing here depends on how fast
// the machine turns the event loop.
void fire(SubscriptionMonitor& monitor)
{
    // The timer is found as a child object of the monitor. The direct call runs the connected
    // slots before it returns, so busy() can be read at once. A failed ASSERT leaves this function
    // only; the caller goes on.
    auto* timer = monitor.findChild<QTimer*>();
    ASSERT_TRUE(timer && timer->isActive());
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
}

TEST(SubscriptionMonitorTimer, firingChecksEveryFollowedSource)
{
    TempDir dir;
    Library::Environment environment;
    environment.make = testsupport::idleFactory();
    Library library(dir.file(QStringLiteral("history.json")), environment);
    Preferences preferences = library.preferences();
    preferences.accepted = true;
    preferences.subscriptions = {sourceA, sourceB};
    preferences.interval = 1;
    library.setPreferences(preferences);

    ScriptedListing listing;
    listing.answer(sourceA, idsFrom("a", 0, 15));
    listing.answer(sourceB, idsFrom("b", 0, 15));
    SubscriptionMonitor monitor(listing.function(), 1h);
    QSignalSpy done(&monitor, &SubscriptionMonitor::checked);
    monitor.sync(&library);
    ASSERT_TRUE(monitor.timer());
    EXPECT_EQ(monitor.timer()->intervalAsDuration(), 1h);
    QCoreApplication::processEvents();
    EXPECT_TRUE(listing.calls().isEmpty()); // no check at the moment of scheduling

    fire(monitor);
    EXPECT_TRUE(monitor.busy());
    ASSERT_TRUE(waitFor([&] { return done.count() == 1; }));
    EXPECT_EQ(monitor.status(), QStringLiteral("0 queued · 2 baselines saved"));
    EXPECT_EQ(library.preferences().seen.value(sourceA), idsFrom("a", 0, 15));
    EXPECT_EQ(library.preferences().seen.value(sourceB), idsFrom("b", 0, 15));
    EXPECT_EQ(listing.calls(), (QStringList{sourceA, sourceB}));

    // A firing while a check runs is dropped; the timer goes on and the next firing checks
    // again, from the baselines the first one saved.
    listing.answer(sourceA, idsFrom("n", 0, 1) + idsFrom("a", 0, 14));
    listing.hold(sourceA);
    fire(monitor);
    ASSERT_TRUE(waitFor([&] { return listing.calls().size() == 3; }));
    fire(monitor);
    listing.release(sourceA);
    ASSERT_TRUE(waitFor([&] { return done.count() == 2; }));
    // A now lists n0 in front of a0 to a13, so one upload is new, and B adds nothing. The four
    // calls are two checks of two sources; the firing during the hold added none.
    EXPECT_EQ(monitor.status(), QStringLiteral("1 queued · 0 baselines saved"));
    EXPECT_EQ(listing.calls(), (QStringList{sourceA, sourceB, sourceA, sourceB}));
    EXPECT_EQ(library.items().size(), 1);
    EXPECT_TRUE(monitor.timer() && monitor.timer()->isActive());

    // The interval turned off in the preferences: a firing still due checks nothing.
    preferences = library.preferences();
    preferences.interval = 0;
    library.setPreferences(preferences);
    // No sync has run since the change, so the timer is still active here. The firing itself has
    // to look at the preferences.
    fire(monitor);
    EXPECT_FALSE(monitor.busy());
    QCoreApplication::processEvents();
    EXPECT_EQ(listing.calls().size(), 4);

    // Stop the timer before the library and listing go.
    monitor.sync(&library);
    EXPECT_FALSE(monitor.timer());
    EXPECT_TRUE(waitFor([&] { return !monitor.busy(); }));
}

TEST(SubscriptionMonitorShared, isOneInstance)
{
    EXPECT_EQ(&SubscriptionMonitor::shared(), &SubscriptionMonitor::shared());
    EXPECT_FALSE(SubscriptionMonitor::shared().busy());
    EXPECT_EQ(SubscriptionMonitor::shared().status(), QString());
    EXPECT_EQ(SubscriptionMonitor::shared().cadence(), 0);
}

// The whole road: the real listing through the fake yt-dlp, one process at a time.
TEST_F(SubscriptionMonitorTest, readsSourcesWithTheListingTool)
{
    TempDir tools;
    const QString tool = tools.file(QStringLiteral("yt-dlp"));
    ASSERT_TRUE(testsupport::installFake(QStringLiteral("fake-yt-dlp-list"), tool));
    // Makes a file name of an address by replacing what is not an ASCII letter or digit: sourceA
    // becomes https___www_youtube_com__alpha_videos. The fake tool has to find its files under the
    // same names.
    const auto key = [](QString address) {
        for (QChar& c : address)
            if (!(c.isLetterOrNumber() && c.unicode() < 128))
                c = QLatin1Char('_');
        return address;
    };
    QByteArray listed;
    for (const QString& id : idsFrom("a", 0, 15))
        listed += id.toUtf8() + "|public|NA\n";
    tools.write(QStringLiteral("listing-") + key(sourceA), listed);
    tools.write(QStringLiteral("listing-") + key(sourceC), listed);
    tools.write(QStringLiteral("exit-") + key(sourceB), "2");

    // The lambda shares ownership, so the FeedSource lives as long as the monitor can call it.
    const auto source = std::make_shared<FeedSource>(QStringList{tools.path()}, 5000ms);
    monitor = std::make_unique<SubscriptionMonitor>(
        [source](const QString& address) { return source->read(address); }, 1h);
    follow({sourceA, sourceB, sourceC});

    EXPECT_EQ(checkAll(), QStringLiteral("0 queued · 2 baselines saved · 1 unavailable. Check the "
                                         "link and connection."));
    EXPECT_EQ(seen(sourceA), idsFrom("a", 0, 15));
    EXPECT_FALSE(library->preferences().seen.contains(sourceB));
    // The recorded addresses show the order, and that the failure of B did not keep C from being
    // read.
    EXPECT_EQ(testsupport::readAll(tools.file(QStringLiteral("calls"))),
              (sourceA + "\n" + sourceB + "\n" + sourceC + "\n").toUtf8());
    EXPECT_FALSE(QFile::exists(tools.file(QStringLiteral("overlap"))));
}

} // namespace
