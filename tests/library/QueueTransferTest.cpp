// The library driving real transfers against the fake yt-dlp.
#include "library/Library.h"
#include "engine/RealParts.h"
#include "support/FakeTools.h"
#include "support/Media.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>

using testsupport::TempDir;

namespace {

QString link(const char* id)
{
    return QStringLiteral("https://www.youtube.com/watch?v=") + QLatin1String(id);
}

} // namespace

// Each test works in two temporary directories: tools holds the fake programs, the sample clip,
// the scenario name and the record of runs, while work holds the history file and the Saved
// directory. A test picks a scenario, calls open() and then enqueues. The helpers that read items
// dereference library, so they need open() first.
class QueueTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown, with
        // library still null.
        ASSERT_TRUE(testsupport::makeTransferTools(tools.path()));
        ASSERT_TRUE(testsupport::makeMedia(tool(QStringLiteral("media.mp4")),
                                           {"-f", "lavfi", "-i", "testsrc=size=32x32:rate=10:duration=0.5", "-f",
                                            "lavfi", "-i", "sine=duration=0.5", "-c:v", "mpeg4", "-c:a", "aac",
                                            "-shortest"}));
    }

    void TearDown() override
    {
        // The library is destroyed before the sweep, so only processes that outlast it are killed.
        // The tools directory still exists at this point, which children() needs to resolve the
        // program's path.
        library.reset();
        // Nothing a failed test started may outlive it.
        for (const pid_t pid : children())
            ::kill(pid, SIGKILL);
    }

    QString tool(const QString& name) const { return tools.file(name); }
    void scenario(const char* name) { tools.write(QStringLiteral("scenario"), QByteArray(name) + "\n"); }

    // Each call uses the same history path, so a second open() in one test reads what the first
    // library stored. Reset library before reopening: make_unique builds the new object before the
    // assignment destroys the old one, and two libraries would briefly share the file.
    void open(qint64 parallel)
    {
        Library::Environment environment;
        environment = engine::realParts(std::move(environment), {tools.path()});
        library = std::make_unique<Library>(history(), environment);
        Preferences preferences = library->preferences();
        preferences.parallel = parallel;
        library->setPreferences(preferences);
    }

    QString history() const { return work.file(QStringLiteral("history.json")); }

    TransferOptions options() const
    {
        TransferOptions result;
        result.directory = work.file(QStringLiteral("Saved"));
        return result;
    }

    // Returns the first item with this link, or null if there is none. The pointer refers to an
    // element of the library's own list, so the tests look the item up again after each wait
    // instead of keeping it.
    const Item* item(const QString& text) const
    {
        for (const Item& each : library->items())
            if (each.link == text)
                return &each;
        return nullptr;
    }

    // True for an empty list as well, so waiting on it proves something only after enqueue has
    // succeeded. Failed and stopped items count as finished too.
    bool allFinished() const
    {
        return std::none_of(library->items().begin(), library->items().end(),
                            [](const Item& each) { return isBusy(each.phase); });
    }

    // The live processes of the fake yt-dlp (zombies have no program any more).
    QList<pid_t> children() const
    {
        QList<pid_t> pids;
        // The exe link under /proc names the resolved file, so a path that still contained a
        // symlink would never match. The match also relies on the fake being a native program,
        // since a script would show its interpreter.
        const QString program = QFileInfo(tool(QStringLiteral("yt-dlp"))).canonicalFilePath();
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            // Entries such as "self" are not numbers; toInt reports that through the flag and they
            // are passed over.
            bool number = false;
            const pid_t pid = pid_t(entry.toInt(&number));
            if (number && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == program)
                pids.append(pid);
        }
        return pids;
    }

    // Skipping empty parts keeps a trailing newline from adding an extra entry to the count.
    QStringList runs() const
    {
        return QString::fromUtf8(testsupport::readAll(tool(QStringLiteral("runs"))))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Members are destroyed in reverse order, so both directories must be declared before the
    // library that uses them.
    TempDir tools;
    TempDir work;
    std::unique_ptr<Library> library;
};

TEST_F(QueueTransferTest, ThreeLinksTwoAtATimeAllEndSaved)
{
    scenario("single");
    open(2);
    const QStringList links{link("AAAAAAAAAA1"), link("AAAAAAAAAA2"), link("AAAAAAAAAA3")};
    // The order in which the jobs start, as the queue reports it (the fakes' own records may
    // land in another order on a loaded machine).
    QStringList started;
    // Connected before enqueue because the first jobs are already running when that call returns.
    // An item can report changes many times while running, so only its first appearance is
    // recorded.
    QObject::connect(library.get(), &Library::itemChanged, [&](int index) {
        const Item& changed = library->items().at(index);
        if (changed.phase == Phase::running && !started.contains(changed.link))
            started.append(changed.link);
    });
    ASSERT_TRUE(library->enqueue(links.join(QLatin1Char('\n')), options(), false));
    // Two start at once: the batch's last lines first.
    EXPECT_EQ(library->activeIds().size(), 2);
    // With a limit of 2 and three links, the third and second take the slots and the first has to
    // wait.
    EXPECT_EQ(item(links[0])->phase, Phase::waiting);
    EXPECT_EQ(item(links[1])->phase, Phase::running);
    EXPECT_EQ(item(links[2])->phase, Phase::running);

    // This ends on failures as well as successes, so the loop below checks each phase and prints
    // the detail if one is not saved.
    ASSERT_TRUE(testsupport::waitFor([&] { return allFinished(); }, 60000));
    for (int n = 0; n < 3; ++n) {
        const Item& each = library->items().at(n);
        EXPECT_EQ(each.link, links[n]);
        EXPECT_EQ(each.phase, Phase::saved) << each.detail.toStdString();
        EXPECT_EQ(each.detail, QStringLiteral("Saved"));
        EXPECT_EQ(each.count, 1);
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(each.lastFile);
        EXPECT_TRUE(QFileInfo(*each.lastFile).isFile());
        // Accents, curly quotes, Japanese text and HTML characters must all arrive in the title
        // unchanged.
        EXPECT_EQ(each.title, QStringLiteral("Tëst “clip” | one: 東京 & <b>"));
    }
    // The first line ran last, after one of the first two had ended.
    EXPECT_EQ(runs().size(), 3);
    // Fatal, because last() must not be called on an empty list.
    ASSERT_EQ(started.size(), 3);
    EXPECT_EQ(started.last(), links[0]);
    EXPECT_TRUE(library->activeIds().isEmpty());
    ASSERT_TRUE(library->notice());

    // The library is still open here, so the saved phases must reach the disk without a shutdown.
    const QJsonArray stored = QJsonDocument::fromJson(testsupport::readAll(history())).object()
                                  .value(QStringLiteral("items")).toArray();
    ASSERT_EQ(stored.size(), 3);
    for (const QJsonValue& each : stored)
        EXPECT_EQ(each.toObject().value("phase").toString(), QStringLiteral("saved"));
}

TEST_F(QueueTransferTest, AStopWhileRunningEndsStoppedWithTheChildGone)
{
    scenario("hang");
    open(2);
    const QString target = link("BBBBBBBBBB1");
    ASSERT_TRUE(library->enqueue(target, options(), false));
    // Running once the fake has said something.
    ASSERT_TRUE(testsupport::waitFor([&] { return item(target)->progress.has_value(); }, 20000));
    ASSERT_EQ(children().size(), 1);

    library->stop(item(target)->id);
    // Checked before the event loop runs again: stop() only moves the item to stopping, and
    // stopped follows during the wait below.
    EXPECT_EQ(item(target)->phase, Phase::stopping);
    ASSERT_TRUE(testsupport::waitFor([&] { return item(target)->phase == Phase::stopped; }, 20000));
    EXPECT_EQ(item(target)->detail, QStringLiteral("Stopped · Retry to continue"));
    EXPECT_FALSE(item(target)->progress);
    // The process gets its own wait, so the test does not depend on it leaving /proc before the
    // phase changes.
    EXPECT_TRUE(testsupport::waitFor([&] { return children().isEmpty(); }, 5000));
    EXPECT_TRUE(library->activeIds().isEmpty());
}

TEST_F(QueueTransferTest, ShutdownWithTwoRunningLeavesNoChildAndBothBusyInTheFile)
{
    scenario("hang");
    open(2);
    const QString first = link("CCCCCCCCCC1");
    const QString second = link("CCCCCCCCCC2");
    ASSERT_TRUE(library->enqueue(first + "\n" + second, options(), false));
    ASSERT_TRUE(testsupport::waitFor([&] { return children().size() == 2; }, 20000));
    // The ids are copied out because pointers from item() die with the library, while the ids are
    // used to find the same items after reopening.
    const QUuid firstId = item(first)->id;
    const QUuid secondId = item(second)->id;

    library->shutdown();
    EXPECT_TRUE(testsupport::waitFor([&] { return children().isEmpty(); }, 10000));
    // Their finished events came and changed nothing.
    QCoreApplication::processEvents();
    // Shutdown differs from stop(): the items keep the phase running in memory and in the file,
    // and the next library to load them turns that into stopped.
    EXPECT_EQ(item(first)->phase, Phase::running);
    EXPECT_EQ(item(second)->phase, Phase::running);

    const QJsonArray stored = QJsonDocument::fromJson(testsupport::readAll(history())).object()
                                  .value(QStringLiteral("items")).toArray();
    ASSERT_EQ(stored.size(), 2);
    for (const QJsonValue& each : stored)
        EXPECT_EQ(each.toObject().value("phase").toString(), QStringLiteral("running"));

    // The next start shows them interrupted.
    library.reset();
    open(2);
    for (const QUuid& id : {firstId, secondId}) {
        ASSERT_TRUE(library->find(id));
        EXPECT_EQ(library->find(id)->phase, Phase::stopped);
        EXPECT_EQ(library->find(id)->detail, QStringLiteral("Interrupted · Retry to continue"));
    }
    // Interrupted items stay idle after loading; none of them starts again by itself.
    EXPECT_TRUE(library->activeIds().isEmpty());
}
