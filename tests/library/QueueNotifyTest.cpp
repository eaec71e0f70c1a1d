/*
 * Plays finished, stopped and failed jobs through a Library and reads what reaches a fake
 * notification server on a private bus. SetUp gives the Library a real D-Bus notifier and a
 * factory that files each transfer under its link. run() enqueues one link and sends the title,
 * saved and finished events through that transfer's callback, which leaves the Library to decide
 * whether to post. Posts cross the bus, so the tests wait for a count before they read the
 * server's list. Preferences must be set before the run() they are meant to govern.
 */
#include "library/Library.h"
#include "engine/RealParts.h"
#include "platform/DBusNotifier.h"
#include "platform/NotifierTestBus.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using testsupport::TempDir;

namespace {

// Does nothing by itself: start() and cancel() are empty, and a test plays the events through the
// public callback. A stopped job therefore stays unfinished until the test sends its finished
// event.
class ScriptedTransfer : public RunningTransfer {
public:
    explicit ScriptedTransfer(TransferCallback events) : callback(std::move(events)) {}
    void start() override {}
    void cancel() override {}
    TransferCallback callback;
};

} // namespace

// The whole road of a notification: a finished job, the Library's rules, the D-Bus notifier
// and a notification server on a private session bus.
class QueueNotifyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on with a null
        // library.
        ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
        if (serveAtStart()) {
            ASSERT_TRUE(serve());
        }
        Library::Environment environment;
        environment.make = [this](const QString& link, const TransferOptions&, TransferCallback callback) {
            auto transfer = std::make_shared<ScriptedTransfer>(std::move(callback));
            // A second job for the same link replaces the first entry, so after a retry the hash
            // yields the new transfer.
            transfers.insert(link, transfer);
            return transfer;
        };
        environment.notifier = std::make_shared<platform::DBusNotifier>(bus.connect());
        environment.probe = engine::mediaProbe();
        library = std::make_unique<Library>(dir.file(QStringLiteral("history.json")), environment);
        Preferences preferences = library->preferences();
        // run() needs its job to start inside enqueue(). It ends each job before returning, so a
        // limit of 8 leaves a free place for the next.
        preferences.parallel = 8;
        library->setPreferences(preferences);
    }

    void prefer(bool notify, bool failure, bool sound)
    {
        Preferences preferences = library->preferences();
        preferences.notify = notify;
        preferences.failure = failure;
        preferences.sound = sound;
        library->setPreferences(preferences);
    }

    // Runs one job for `link` titled `title` to the given end.
    QUuid run(const QString& link, const QString& title, bool save, std::optional<QString> message,
              bool stop = false, bool cancelled = false)
    {
        TransferOptions options;
        options.directory = dir.path();
        EXPECT_TRUE(library->enqueue(link, options, false));
        // Filled in by the factory when the job starts; a job left waiting would give a null
        // pointer here.
        const auto transfer = transfers.value(link);
        QUuid id;
        // Earlier finished items can have the same link, hence the check for a busy phase. The id
        // has to be taken now, while the job is still busy.
        for (const Item& item : library->items())
            if (item.link == link && isBusy(item.phase))
                id = item.id;
        transfer->callback(TransferEvent::title(title));
        if (save)
            transfer->callback(TransferEvent::saved(dir.file(title)));
        // Stop has to come before the finished event, which is what ends the job.
        if (stop)
            library->stop(id);
        transfer->callback(TransferEvent::finished(message, cancelled));
        return id;
    }

    virtual bool serveAtStart() const { return true; }
    bool serve()
    {
        return host.serve(QStringLiteral("org.freedesktop.Notifications"),
                          QStringLiteral("/org/freedesktop/Notifications"), &server);
    }

    // Returns as soon as the count is reached, so callers check the exact size afterwards to
    // notice a surplus post.
    bool waitForCount(int count)
    {
        return testsupport::waitFor([&] { return server.received().size() >= count; });
    }

    // Members are destroyed in reverse order: the Library goes first, while the transfers, server
    // and bus still exist, and host goes before the bus it was built on.
    TempDir dir;
    testbus::PrivateBus bus;
    testbus::FakeNotifications server;
    testbus::ServiceHost host{bus};
    QHash<QString, std::shared_ptr<ScriptedTransfer>> transfers;
    std::unique_ptr<Library> library;
};

TEST_F(QueueNotifyTest, PostsOnePerFinishedItemWithItsTitleAndSound)
{
    prefer(true, true, false);
    const QUuid saved = run(QStringLiteral("https://vimeo.com/1"), QStringLiteral("First clip"), true, std::nullopt);
    ASSERT_TRUE(waitForCount(1));
    prefer(true, true, true);
    const QUuid failed = run(QStringLiteral("https://vimeo.com/2"), QStringLiteral("Second clip"), false,
                             QStringLiteral("ERROR: Video unavailable"));
    ASSERT_TRUE(waitForCount(2));

    const auto received = server.received();
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0].summary, QStringLiteral("Download complete"));
    EXPECT_EQ(received[0].body, QStringLiteral("First clip"));
    EXPECT_FALSE(received[0].hints.contains(QStringLiteral("sound-name")));
    EXPECT_EQ(received[1].summary, QStringLiteral("Download needs attention"));
    EXPECT_EQ(received[1].body, QStringLiteral("Second clip"));
    EXPECT_EQ(received[1].hints.value(QStringLiteral("sound-name")).toString(),
              QStringLiteral("message-new-instant"));
    // Two items, two notifications; neither replaces the other.
    EXPECT_EQ(received[0].replaces, 0u);
    EXPECT_EQ(received[1].replaces, 0u);
    EXPECT_NE(received[0].id, received[1].id);
    EXPECT_NE(saved, failed);

    // A retried job is a new item with a notification of its own.
    library->retry(failed);
    // Looked up again because the retry made a new transfer under the same link; the first one
    // belongs to the job that has ended.
    const auto again = transfers.value(QStringLiteral("https://vimeo.com/2"));
    again->callback(TransferEvent::saved(dir.file(QStringLiteral("Second clip"))));
    again->callback(TransferEvent::finished(std::nullopt));
    ASSERT_TRUE(waitForCount(3));
    EXPECT_EQ(server.received()[2].replaces, 0u);
    EXPECT_EQ(server.received()[2].summary, QStringLiteral("Download complete"));
}

TEST_F(QueueNotifyTest, PostsNothingForStoppedJobsOrWithThePreferenceOff)
{
    prefer(true, true, true);
    run(QStringLiteral("https://vimeo.com/1"), QStringLiteral("Stopped"), true, std::nullopt, true);
    run(QStringLiteral("https://vimeo.com/2"), QStringLiteral("Cancelled"), false, QStringLiteral("Cancelled"),
        false, true);
    // Each of the next two runs switches off just the preference that governs its outcome: notify
    // for the saved job, then failure for the failed one. The last run keeps the second setting,
    // where notify is on, so its saved job does post.
    prefer(false, true, true);
    run(QStringLiteral("https://vimeo.com/3"), QStringLiteral("Saved quietly"), true, std::nullopt);
    prefer(true, false, true);
    run(QStringLiteral("https://vimeo.com/4"), QStringLiteral("Failed quietly"), false, QStringLiteral("ERROR: x"));

    // The one that should show, last: once it has arrived, nothing else came before it.
    run(QStringLiteral("https://vimeo.com/5"), QStringLiteral("Shown"), true, std::nullopt);
    ASSERT_TRUE(waitForCount(1));
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].body, QStringLiteral("Shown"));
}

// Started before the notification server (as at login): the jobs that end once it runs are
// told, with the desktop entry's icon.
class QueueNotifyLateServerTest : public QueueNotifyTest {
protected:
    // SetUp runs after construction, so its virtual call reaches this override and the server
    // stays off until the test calls serve().
    bool serveAtStart() const override { return false; }
};

TEST_F(QueueNotifyLateServerTest, UsesAServerThatStartsAfterTheProgram)
{
    prefer(true, true, false);
    run(QStringLiteral("https://vimeo.com/1"), QStringLiteral("Before"), true, std::nullopt);
    // This wait is expected to run out, which is why it has a limit of its own.
    EXPECT_FALSE(testsupport::waitFor([&] { return !server.received().isEmpty(); }, 500)) << "no server yet";
    ASSERT_TRUE(serve());
    run(QStringLiteral("https://vimeo.com/2"), QStringLiteral("After"), true, std::nullopt);
    ASSERT_TRUE(waitForCount(1));
    const auto received = server.received();
    // One post, not two: the notification for "Before" is not kept and delivered once the server
    // appears.
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].summary, QStringLiteral("Download complete"));
    EXPECT_EQ(received[0].body, QStringLiteral("After"));
    EXPECT_EQ(received[0].icon, QStringLiteral("net.ostrelvideodownloader"));
}
