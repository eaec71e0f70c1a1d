// Saving a large history happens beside the main thread, never in its way.
#include "library/HistoryFile.h"
#include "library/Library.h"
#include "LibraryTestSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// Holds every write of the history on the writer's thread until released.
class Gate {
public:
    void pass()
    {
        std::unique_lock lock(m_mutex);
        ++m_arrived;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_open; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    bool waitArrived(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_arrived >= count; });
    }
    int arrived()
    {
        std::lock_guard lock(m_mutex);
        return m_arrived;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrived = 0;
    bool m_open = false;
};

Item waitingItem(int index, const QString& title)
{
    Item item = testsupport::job(Phase::waiting, QStringLiteral("https://youtu.be/w%1").arg(index, 10, 10, QLatin1Char('0')));
    item.title = title;
    return item;
}

class HistoryWriting : public ::testing::Test {
protected:
    QString path() const { return dir.file(QStringLiteral("history.json")); }

    // A history of `items` jobs with long titles, written straight to the file.
    void writeHistory(int items)
    {
        QList<Item> list;
        const QString title(60000, QLatin1Char('t'));
        for (int index = 0; index < items; ++index)
            list.append(waitingItem(index, title));
        dir.write(QStringLiteral("history.json"), historyfile::encode({list, TransferOptions{}, Preferences{}}));
    }

    std::unique_ptr<Library> open()
    {
        Library::Environment environment = testsupport::idleEnvironment();
        environment.beforeWrite = [this] { gate.pass(); };
        return std::make_unique<Library>(path(), std::move(environment));
    }

    std::optional<qint64> storedQuality() const
    {
        const auto session = historyfile::decode(testsupport::readAll(path()));
        return session ? std::optional<qint64>(session->options.quality) : std::nullopt;
    }

    void setQuality(Library& library, qint64 quality)
    {
        TransferOptions options = library.options();
        options.quality = quality;
        library.setOptions(options);
    }

    testsupport::TempDir dir;
    Gate gate;
};

} // namespace

TEST_F(HistoryWriting, ALargeSaveLeavesTheCallerAtOnce)
{
    writeHistory(100);  // about 6 MB
    ASSERT_GT(QFileInfo(path()).size(), 4 * 1024 * 1024);
    auto library = open();

    setQuality(*library, 720);
    library->persist();
    // persist() came back while the write is still held on the writer's thread.
    ASSERT_TRUE(gate.waitArrived(1));
    EXPECT_EQ(storedQuality(), TransferOptions{}.quality);

    // States handed in meanwhile overtake each other; only the newest is written next.
    setQuality(*library, 480);
    library->persist();
    setQuality(*library, 360);
    library->persist();
    gate.open();
    EXPECT_TRUE(testsupport::waitFor([&] { return storedQuality() == 360; }));
    EXPECT_LE(gate.arrived(), 2);
    EXPECT_FALSE(library->storageWarning());
    EXPECT_EQ(library->items().size(), 100);
}

// The writer has its own copy of the items while it writes, so changes meanwhile change the
// main thread's list in place instead of copying every item first; they reach the file in
// the write after.
TEST_F(HistoryWriting, ChangesDuringAWriteCopyNoListOnTheMainThread)
{
    writeHistory(100);
    auto library = open();
    setQuality(*library, 720);
    library->persist();
    ASSERT_TRUE(gate.waitArrived(1));

    // The history's jobs were interrupted by the last run; three of them are removed.
    QList<QUuid> removed;
    for (int index : {40, 3, 41})
        removed.append(library->items().at(index).id);
    const Item* const inPlace = library->items().constData();
    for (const QUuid& id : removed) {
        library->clear(id);
        EXPECT_EQ(library->items().constData(), inPlace) << "the list was copied for a change";
    }
    ASSERT_EQ(library->items().size(), 97);
    EXPECT_TRUE(library->saving());
    gate.open();
    EXPECT_TRUE(testsupport::settle(*library));
    EXPECT_EQ(gate.arrived(), 2) << "the changes made during one write share the next";
    const auto session = historyfile::decode(testsupport::readAll(path()));
    ASSERT_TRUE(session);
    ASSERT_EQ(session->items.size(), 97);
    for (const Item& item : session->items)
        EXPECT_FALSE(removed.contains(item.id));
}

TEST_F(HistoryWriting, ASmallSaveIsOnDiskWhenPersistReturns)
{
    writeHistory(3);
    gate.open();
    auto library = open();
    setQuality(*library, 720);
    library->persist();
    EXPECT_EQ(gate.arrived(), 1);
    EXPECT_EQ(storedQuality(), 720);
}

TEST_F(HistoryWriting, TheWritersThreadStartsWithTheFirstLargeSave)
{
    const auto writers = [] {
        int count = 0;
        for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (testsupport::readAll(QStringLiteral("/proc/self/task/%1/comm").arg(task)).trimmed() == "ostrel-history")
                ++count;
        return count;
    };
    gate.open();
    writeHistory(3);
    {
        auto small = open();
        EXPECT_EQ(writers(), 0) << "opening the history starts no thread";
        setQuality(*small, 720);
        small->persist();
        small->waitForSaves();
        EXPECT_EQ(writers(), 0) << "a small history is written at once";
        EXPECT_EQ(storedQuality(), 720);
    }
    writeHistory(100);
    auto large = open();
    EXPECT_EQ(writers(), 0);
    setQuality(*large, 480);
    large->persist();
    EXPECT_EQ(writers(), 1);
    // Cleared, the history is small again, but its saves keep going through the thread that
    // may still hold the larger state, so the file never goes back to it.
    large->clear();
    large->persist();
    EXPECT_TRUE(testsupport::settle(*large));
    large->waitForSaves();
    EXPECT_EQ(writers(), 1) << "one thread serves every save of a library";
    EXPECT_EQ(storedQuality(), 480);
    const auto session = historyfile::decode(testsupport::readAll(path()));
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->items.isEmpty());
    large.reset();
    // Joined, the thread has ended, but the system may list it for a moment longer.
    EXPECT_TRUE(testsupport::waitFor([&] { return writers() == 0; }, 5000)) << "the library's thread outlives it";
}

TEST_F(HistoryWriting, QuitAndTeardownFinishTheLastSave)
{
    writeHistory(100);
    gate.open();
    {
        auto library = open();
        setQuality(*library, 720);
        library->shutdown();
        EXPECT_EQ(storedQuality(), 720) << "the quit's save is complete when shutdown returns";
    }
    {
        auto library = open();
        setQuality(*library, 480);
        library->persist();
    }
    EXPECT_EQ(storedQuality(), 480) << "a save in flight ends before the library goes";
    {
        gate.close();
        auto library = open();
        setQuality(*library, 360);
        library->persist();
        ASSERT_TRUE(gate.waitArrived(3));
        // Waits for the write in hand; the library goes before that write reports back.
        setQuality(*library, 240);
        library->persist();
        gate.open();
    }
    EXPECT_EQ(storedQuality(), 240) << "a save waiting for the one before still reaches the file";
}

TEST_F(HistoryWriting, AFailedBackgroundSaveWarns)
{
    writeHistory(100);
    gate.open();
    auto library = open();
    // A folder in the file's place cannot be replaced by the save.
    ASSERT_TRUE(QFile::remove(path()));
    ASSERT_TRUE(QDir().mkpath(path() + QStringLiteral("/inside")));
    library->persist();
    EXPECT_TRUE(testsupport::waitFor([&] { return library->storageWarning().has_value(); }));
}
