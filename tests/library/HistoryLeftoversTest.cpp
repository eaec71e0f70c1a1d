// What a killed or interrupted run leaves behind: temporary files of a save that never
// finished, and a queue that was still waiting.
#include "library/HistoryFile.h"
#include "library/Library.h"
#include "LibraryTestSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using testsupport::idleEnvironment;

using testsupport::job;

class Leftovers : public ::testing::Test {
protected:
    QString folder() const { return dir.file(QStringLiteral("Ostrel Video Downloader")); }
    QString inFolder(const QString& name) const { return folder() + QLatin1Char('/') + name; }
    QString path() const { return inFolder(QStringLiteral("history.json")); }
    QStringList names() const
    {
        QStringList list = QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
        list.sort();
        return list;
    }

    testsupport::TempDir dir;
};

} // namespace

TEST_F(Leftovers, StaleSaveTemporariesAreRemovedAtLoad)
{
    struct Case {
        const char* history;  // content of history.json; nullptr: no file
        bool removed;         // whether our own temporaries go
    };
    const QByteArray valid = historyfile::encode({{job(Phase::saved)}, TransferOptions{}, Preferences{}});
    const Case cases[] = {
        {valid.constData(), true},
        {nullptr, true},
        // A history that cannot be read leaves the whole folder as it was.
        {"{not json", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.history ? c.history : "no history");
        QDir(folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder()));
        if (c.history)
            dir.write(QStringLiteral("Ostrel Video Downloader/history.json"), c.history);
        const QStringList ours = {QStringLiteral("history.json.Ab3xYz"), QStringLiteral("history.json.QWERTY")};
        for (const QString& name : ours)
            dir.write(QStringLiteral("Ostrel Video Downloader/") + name, "{\"items\":[");
        // Names that only look alike, a link and a folder of the pattern are not ours.
        const QStringList others = {
            QStringLiteral("history.json.bak"), QStringLiteral("history.json.ABCDEFG"),
            QStringLiteral("history.json.AB-DEF"), QStringLiteral("other.json.ABCDEF"),
            QStringLiteral("history.jsonXABCDEF"),
        };
        for (const QString& name : others)
            dir.write(QStringLiteral("Ostrel Video Downloader/") + name, "keep");
        const QString target = dir.write(QStringLiteral("elsewhere/history.json.TARGET"), "keep");
        ASSERT_TRUE(QFile::link(target, inFolder(QStringLiteral("history.json.LINKED"))));
        ASSERT_TRUE(QDir().mkpath(inFolder(QStringLiteral("history.json.FOLDER"))));
        // Beside the folder: the same pattern one level up is never looked at.
        const QString outside = dir.write(QStringLiteral("history.json.Ab3xYz"), "keep");
        const QByteArray before = c.history ? testsupport::readAll(path()) : QByteArray();

        Library library(path(), idleEnvironment());

        QStringList expected = others;
        expected << QStringLiteral("history.json.LINKED") << QStringLiteral("history.json.FOLDER");
        if (c.history)
            expected << QStringLiteral("history.json");
        if (!c.removed)
            expected << ours;
        expected.sort();
        EXPECT_EQ(names(), expected);
        EXPECT_TRUE(QFileInfo::exists(target));
        EXPECT_TRUE(QFileInfo::exists(outside));
        if (c.history) {
            EXPECT_EQ(testsupport::readAll(path()), before) << "loading never touches the history";
        }
    }
}

TEST_F(Leftovers, AnotherUsersTemporaryIsLeftAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file away needs root";
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QString theirs = dir.write(QStringLiteral("Ostrel Video Downloader/history.json.THEIRS"), "x");
    const QString mine = dir.write(QStringLiteral("Ostrel Video Downloader/history.json.MINE00"), "x");
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    Library library(path(), idleEnvironment());
    EXPECT_TRUE(QFileInfo::exists(theirs));
    EXPECT_FALSE(QFileInfo::exists(mine));
}

// A long queue that a quit, a log out or a crash interrupted is unfinished work: it survives
// any number of restarts, while the jobs that really ended still keep to the 100 newest.
TEST_F(Leftovers, AnInterruptedQueueSurvivesRestarts)
{
    QList<Item> items;
    QList<QUuid> waiting;
    QList<QUuid> ended;
    for (int i = 0; i < 10000; ++i) {
        Item item = job(Phase::waiting);
        waiting.append(item.id);
        items.append(item);
        if (i % 40 == 0) {
            // The user's own stop, a failure and a saved file, newest first like the list.
            const struct { Phase phase; const char* detail; } done[] = {
                {Phase::stopped, "Stopped · Retry to continue"},
                {Phase::stopped, "Cancelled before download"},
                {Phase::failed, "Something went wrong."},
                {Phase::saved, "Saved"},
            };
            for (const auto& d : done) {
                Item finished = job(d.phase);
                finished.detail = QString::fromUtf8(d.detail);
                ended.append(finished.id);
                items.append(finished);
            }
        }
    }
    ASSERT_GT(ended.size(), 100);
    dir.write(QStringLiteral("Ostrel Video Downloader/history.json"),
              historyfile::encode({items, TransferOptions{}, Preferences{}}));

    for (int run = 0; run < 2; ++run) {
        Library library(path(), idleEnvironment());
        ASSERT_FALSE(library.storageWarning());
        library.shutdown();
    }
    Library library(path(), idleEnvironment());
    QList<QUuid> interrupted;
    QList<QUuid> kept;
    for (const Item& item : library.items())
        (historyfile::isInterrupted(item) ? interrupted : kept).append(item.id);
    EXPECT_EQ(interrupted, waiting);
    EXPECT_EQ(kept, ended.mid(0, 100));

    // What the user clears or retries is no longer kept for them.
    library.clear();
    // A history this long is written on the writer's thread: its outcome is waited for.
    testsupport::save(library);
    Library after(path(), idleEnvironment());
    EXPECT_TRUE(after.items().isEmpty());
}

TEST_F(Leftovers, OnlyTheInterruptionsOwnStopIsKeptBeyondTheLimit)
{
    QList<Item> items;
    for (int i = 0; i < 101; ++i)
        items.append(job(Phase::saved));
    Item interrupted = job(Phase::stopped);
    interrupted.detail = historyfile::interruptedDetail();
    Item failedLikeIt = job(Phase::failed);
    failedLikeIt.detail = historyfile::interruptedDetail();
    Item userStopped = job(Phase::stopped);
    userStopped.detail = QStringLiteral("Stopped · Retry to continue");
    items << interrupted << failedLikeIt << userStopped;
    QList<QUuid> ids;
    for (const Item& item : historyfile::kept(items, true))
        ids.append(item.id);
    EXPECT_EQ(ids.size(), 101);
    EXPECT_EQ(ids.last(), interrupted.id);
    EXPECT_TRUE(historyfile::kept(items, false).isEmpty()) << "history off keeps nothing";
}
