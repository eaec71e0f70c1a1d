// A history saved by a process that is killed at any moment is always one complete state
// that process wrote, owner-only, and the next start cleans up what the kill left behind.
#include "library/HistoryFile.h"
#include "library/Library.h"
#include "LibraryTestSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

namespace {

QString link(qsizetype jobs)
{
    return QStringLiteral("https://youtu.be/g%1").arg(jobs, 10, 10, QLatin1Char('0'));
}

// The jobs of the stored state, or -1 when the file is not one the driver could have written.
qsizetype storedState(const QString& path)
{
    if (!QFileInfo::exists(path))
        return 0;
    const auto session = historyfile::decode(testsupport::readAll(path));
    if (!session)
        return -1;
    const qsizetype jobs = session->items.size();
    for (qsizetype index = 0; index < jobs; ++index)
        if (session->items.at(index).link != link(jobs - index))
            return -1;
    return jobs;
}

QStringList strays(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("history.json.??????")}, QDir::Files | QDir::Hidden | QDir::System);
}

int envNumber(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

} // namespace

TEST(CrashSafety, KilledSavesLeaveOneCompleteEarlierState)
{
    // A bounded run by default. A longer run is asked for with OSTREL_CRASH_KILLS; its time
    // bound (OSTREL_CRASH_SECONDS) then grows with the count unless it is given too, and a
    // count asked for must be reached.
    constexpr int defaultKills = 300;
    constexpr int defaultSeconds = 60;
    const bool countAsked = envNumber("OSTREL_CRASH_KILLS", 0) > 0;
    const int kills = envNumber("OSTREL_CRASH_KILLS", defaultKills);
    const int seconds = envNumber("OSTREL_CRASH_SECONDS",
                                  std::max(defaultSeconds, defaultSeconds * kills / defaultKills + 1));
    const qint64 budgetMs = qint64(seconds) * 1000;
    constexpr qsizetype largeState = 16000;
    testsupport::TempDir dir;
    const QString folder = dir.file(QStringLiteral("Ostrel Video Downloader"));
    const QString path = folder + QStringLiteral("/history.json");

    QRandomGenerator random(20261218);
    QElapsedTimer clock;
    clock.start();
    qsizetype onDisk = 0;
    int done = 0;
    int damaged = 0;
    int strayRuns = 0;
    int wide = 0;
    while (done < kills && clock.elapsed() < budgetMs) {
        // The last third runs on a history large enough to be saved by the writer's thread.
        if (done == kills - kills / 3 && onDisk < largeState) {
            QList<Item> items;
            for (qsizetype jobs = largeState; jobs > 0; --jobs) {
                Item item = testsupport::job(Phase::stopped, link(jobs));
                item.detail = historyfile::interruptedDetail();
                items.append(item);
            }
            dir.write(QStringLiteral("Ostrel Video Downloader/history.json"),
                      historyfile::encode({items, TransferOptions{}, Preferences{}}));
            onDisk = largeState;
        }
        QProcess driver;
        driver.start(QStringLiteral(OSTREL_HISTORY_GROWER), {path});
        ASSERT_TRUE(driver.waitForStarted());
        // Wait until it saves, then kill it a random moment later.
        qsizetype announced = 0;
        while (announced == 0 && driver.waitForReadyRead(10000)) {
            while (driver.canReadLine())
                announced = driver.readLine().trimmed().toLongLong();
        }
        ASSERT_GT(announced, 0) << "the driver never started saving: " << driver.readAllStandardError().constData();
        QThread::usleep(random.bounded(40000u));
        driver.kill();
        driver.waitForFinished();
        for (const QByteArray& line : driver.readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                announced = std::max(announced, qsizetype(line.toLongLong()));
        ++done;

        const qsizetype state = storedState(path);
        if (state < 0) {
            ++damaged;
            ADD_FAILURE() << "kill " << done << " left a file that is no state of the driver";
            break;
        }
        EXPECT_GE(state, onDisk) << "kill " << done << " went back to an older state";
        EXPECT_LE(state, announced) << "kill " << done << " shows a state never written";
        if (state > 0) {
            struct stat status {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0600u) << "kill " << done;
        }
        if (!strays(folder).isEmpty())
            ++strayRuns;
        if (QFileInfo(path).size() > 4 * 1024 * 1024)
            ++wide;

        // The real loader takes it as it is and leaves nothing stray behind.
        {
            Library loader(path, testsupport::idleEnvironment());
            EXPECT_FALSE(loader.readOnly()) << "kill " << done;
            EXPECT_EQ(loader.items().size(), std::max<qsizetype>(state, 0));
        }
        EXPECT_TRUE(strays(folder).isEmpty()) << "kill " << done << ": " << strays(folder).join(u' ').toStdString();
        onDisk = std::max<qsizetype>(state, 0);
        if (HasFailure())
            break;
    }
    std::printf("crash safety: %d of %d kills in %lld ms (bound %d s), %d damaged files, %d kills left a temporary file, "
                "final state %lld jobs, %d kills on a history over 4 MiB\n",
                done, kills, static_cast<long long>(clock.elapsed()), seconds, damaged, strayRuns,
                static_cast<long long>(onDisk), wide);
    std::fflush(stdout);
    EXPECT_GT(done, 0);
    if (countAsked && !HasFailure()) {
        EXPECT_EQ(done, kills) << "asked for " << kills << " kills, made " << done << " within the "
                               << seconds << " s bound (OSTREL_CRASH_SECONDS)";
    }
}
