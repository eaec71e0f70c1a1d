/*
 * Runs real shell commands through ChildProcess and checks what a caller gets: the bytes read, the
 * exit status, and whether the process group is gone afterwards. The usual order is start, read
 * until an empty piece, then wait. The pid is taken from control() before the end, because
 * groupGone needs it once the child is over. Where a child must be ended, it sleeps for 30 s, far
 * longer than the few seconds allowed for the group to vanish, so a group that is gone in time was
 * ended and did not just run out.
 */
#include "platform/ChildProcess.h"

#include "engine/TransferTestSupport.h"
#include "support/TestSupport.h"

#include <QString>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using platform::ChildProcess;
using platform::ChildSpec;

namespace {

// PATH is the whole environment, so results do not depend on the account that runs the tests, and
// the shell still finds sleep, head, tr and readlink.
ChildSpec shell(const QString& script)
{
    ChildSpec spec;
    spec.program = QStringLiteral("/bin/sh");
    spec.arguments = {QStringLiteral("-c"), script};
    spec.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    spec.workingDirectory = QStringLiteral("/");
    return spec;
}

ChildSpec shell(const char* script)
{
    return shell(QString::fromUtf8(script));
}

// An empty piece counts as the end of the output, so this blocks until read() has nothing more to
// give.
QByteArray readToEnd(ChildProcess& child)
{
    QByteArray all;
    for (QByteArray piece = child.read(); !piece.isEmpty(); piece = child.read())
        all += piece;
    return all;
}

// Polled, since signalled processes take a moment to disappear; false means the group was still
// there after 3 s.
bool groupGone(pid_t group)
{
    return testsupport::waitFor([&] { return !enginetest::groupAlive(group); }, 3000);
}

} // namespace

TEST(ChildProcess, MergedOutputAndExitStatus)
{
    ChildProcess child;
    // The shell hands printf a backslash and an n, which printf turns into the newline. Both
    // channels share one stream, so "err" follows the "b" directly.
    ASSERT_TRUE(child.start(shell("printf 'a\\nb'; printf err >&2; exit 3")));
    EXPECT_EQ(readToEnd(child), QByteArray("a\nberr"));
    EXPECT_EQ(child.wait(), 3);
    EXPECT_FALSE(child.control()->running());
}

TEST(ChildProcess, EnvironmentAndInputAreReplaced)
{
    ChildSpec spec;
    spec.program = QStringLiteral("/usr/bin/env");
    // env prints one line for each variable, so an inherited one would show up as a line beyond
    // ONLY.
    spec.environment = {{QStringLiteral("ONLY"), QStringLiteral("this one")}};
    spec.workingDirectory = QStringLiteral("/");
    ChildProcess env;
    ASSERT_TRUE(env.start(spec));
    EXPECT_EQ(readToEnd(env), QByteArray("ONLY=this one\n"));
    EXPECT_EQ(env.wait(), 0);

    ChildProcess input;
    // readlink inherits the shell's standard input, so the link it prints names what the child was
    // given as input.
    ASSERT_TRUE(input.start(shell("readlink /proc/self/fd/0; pwd")));
    EXPECT_EQ(readToEnd(input), QByteArray("/dev/null\n/\n"));
    EXPECT_EQ(input.wait(), 0);
}

TEST(ChildProcess, ProgramThatCannotStart)
{
    ChildSpec spec = shell("true");
    spec.program = QStringLiteral("/nonexistent/program");
    ChildProcess child;
    EXPECT_FALSE(child.start(spec));
    // A failed start leaves no control object, so callers must look at the result of start()
    // before using control(). Reading and waiting stay possible: an empty piece and -1.
    EXPECT_FALSE(child.control());
    EXPECT_TRUE(child.read().isEmpty());
    EXPECT_EQ(child.wait(), -1);
}

TEST(ChildProcess, TerminateReachesTheWholeGroup)
{
    ChildProcess child;
    // The background sleep is a group member that a signal sent to the leader alone would miss.
    ASSERT_TRUE(child.start(shell("sleep 30 & sleep 30")));
    const pid_t pid = child.control()->pid();
    EXPECT_TRUE(platform::leadsOwnGroup(pid));
    child.control()->terminate();
    EXPECT_TRUE(readToEnd(child).isEmpty());
    // A child ended by a signal has no exit code of its own; wait() reports -1 for it.
    EXPECT_EQ(child.wait(), -1);
    EXPECT_TRUE(groupGone(pid));
}

TEST(ChildProcess, IgnoredTerminateEscalatesToKill)
{
    ChildProcess child;
    // An ignored signal stays ignored across exec, so sleep ignores SIGTERM too. "ready" is read
    // before terminate() because a signal that came ahead of the trap would end the shell at once
    // and the escalation would go untested.
    ASSERT_TRUE(child.start(shell("trap '' TERM; echo ready; sleep 30; echo survived")));
    EXPECT_EQ(child.read(), QByteArray("ready\n"));
    const pid_t pid = child.control()->pid();
    child.control()->terminate(std::chrono::milliseconds(200));
    EXPECT_TRUE(readToEnd(child).isEmpty()); // "survived" never comes
    EXPECT_EQ(child.wait(), -1);
    EXPECT_TRUE(groupGone(pid));
}

TEST(ChildProcess, HelperLeftBehindIsSweptAndDoesNotHoldTheRead)
{
    // The background sleep keeps the pipe open after the leader exits.
    ChildProcess child;
    ASSERT_TRUE(child.start(shell("sleep 30 & echo done")));
    const pid_t pid = child.control()->pid();
    EXPECT_EQ(readToEnd(child), QByteArray("done\n"));
    // The 0 is the shell's own status; ending the helper it left behind does not turn it into -1.
    EXPECT_EQ(child.wait(), 0);
    EXPECT_TRUE(groupGone(pid));
    child.control()->terminate(); // after the end: nothing to signal
    EXPECT_FALSE(child.control()->running());
}

TEST(ChildProcess, DestroyedWhileRunning)
{
    // Kept outside the block, since the child and its control are gone at the closing brace.
    // Nothing in the block ends the child, so its destructor has to.
    pid_t pid = 0;
    {
        ChildProcess child;
        ASSERT_TRUE(child.start(shell("sleep 30 & sleep 30")));
        pid = child.control()->pid();
    }
    EXPECT_TRUE(groupGone(pid));
}

TEST(ChildProcess, DelayedTasksRunInDueOrder)
{
    std::mutex lock;
    std::condition_variable done;
    std::vector<int> order;
    auto add = [&](int n) {
        const std::lock_guard guard(lock);
        order.push_back(n);
        done.notify_all();
    };
    // The longer delay is queued first: tasks run in the order of queueing would give {2, 1}.
    platform::runAfter(std::chrono::milliseconds(150), [&] { add(2); });
    platform::runAfter(std::chrono::milliseconds(10), [&] { add(1); });
    std::unique_lock guard(lock);
    // wait_for releases the lock while it waits, which lets add() append. The predicate also
    // covers tasks that ran before the wait began.
    ASSERT_TRUE(done.wait_for(guard, std::chrono::seconds(10), [&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(ChildProcess, SplitOutputDropsStandardErrorAndKeepsOurFolder)
{
    ChildSpec spec = shell("printf out; printf err >&2; pwd");
    spec.mergeChannels = false;
    // With no working directory given, the child stays in the directory of this process, which pwd
    // then prints.
    spec.workingDirectory.clear();
    ChildProcess child;
    ASSERT_TRUE(child.start(spec));
    // printf adds no newline, so the path follows "out" on the same line.
    EXPECT_EQ(readToEnd(child), "out" + QDir::currentPath().toUtf8() + "\n");
    EXPECT_EQ(child.wait(), 0);
}

TEST(ChildProcess, ReadsLinesUnderTheLineLimit)
{
    ChildProcess child;
    // The second line has 70000 characters, is over the limit and is dropped whole, while the
    // lines after it still arrive. "two" loses its carriage return, and "rest" counts as a line
    // though no newline ends it.
    ASSERT_TRUE(child.start(shell("echo one; head -c 70000 /dev/zero | tr '\\0' x; echo; printf 'two\\r\\nrest'")));
    QStringList lines;
    child.readLines([&](const QString& line) { lines.append(line); });
    EXPECT_EQ(lines, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("rest")}));
    EXPECT_EQ(child.wait(), 0);
}

TEST(ChildProcess, WatchdogEndsTheChild)
{
    struct Case {
        const char* script;
        bool kills;
    };
    // Asked to end, then killed 2.0 s later when it ignores that; or killed at once.
    for (const Case& c : {Case {"sleep 30", false}, Case {"trap '' TERM; sleep 30", false},
                          Case {"trap '' TERM; sleep 30", true}}) {
        SCOPED_TRACE(c.script);
        ChildSpec spec = shell(c.script);
        spec.watchdog = std::chrono::milliseconds(100);
        spec.watchdogKills = c.kills;
        ChildProcess child;
        ASSERT_TRUE(child.start(spec));
        const pid_t pid = child.control()->pid();
        // Blocks until the watchdog has ended the child; no other call in this loop would.
        EXPECT_TRUE(readToEnd(child).isEmpty());
        EXPECT_EQ(child.wait(), -1);
        EXPECT_TRUE(groupGone(pid));
    }
}

TEST(ChildProcess, StopBeforeTheLaunchRefusesIt)
{
    testsupport::TempDir dir;
    const QString marker = dir.file(QStringLiteral("started"));
    auto stop = std::make_shared<platform::ChildStop>();
    stop->stop();
    ChildProcess child(stop);
    // The script would create the marker file, so its absence shows that the shell never ran.
    EXPECT_FALSE(child.start(shell(QStringLiteral(": > '%1'").arg(marker))));
    // start() returns false for a missing program as well; refused() tells that the stop was the
    // reason.
    EXPECT_TRUE(child.refused());
    EXPECT_FALSE(child.control());
    EXPECT_FALSE(QFile::exists(marker));
}

// However a stop and a launch interleave, the child ends long before it would on its own,
// and every child of the stop is reached.
TEST(ChildProcess, StopRacingLaunchesStillEndsEveryChild)
{
    for (int round = 0; round < 20; ++round) {
        auto stop = std::make_shared<platform::ChildStop>();
        std::vector<std::thread> workers;
        // Counts both good outcomes: the launch was refused because the stop came first, or the
        // child ran and was ended with -1. A sleep that ran its full 30 s would return 0 and be
        // missing from the count.
        std::atomic<int> ended = 0;
        for (int i = 0; i < 3; ++i)
            workers.emplace_back([&] {
                ChildProcess child(stop);
                if (!child.start(shell("sleep 30"))) {
                    ++ended;
                    return;
                }
                readToEnd(child);
                if (child.wait() == -1)
                    ++ended;
            });
        // Odd rounds give the workers a chance to run first, so that the stop lands at different
        // points of the launches.
        if (round % 2)
            std::this_thread::yield();
        stop->stop(std::chrono::milliseconds(200));
        for (std::thread& worker : workers)
            worker.join();
        EXPECT_EQ(ended, 3) << "round " << round;
        EXPECT_TRUE(stop->stopped());
    }
}

// However its owner ends, even by SIGKILL, the child's whole group goes with it.
TEST(ChildProcess, DiesWithItsOwner)
{
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal);
        QProcess holder;
        // The shell and its sleeps ignore SIGTERM, so a mere request to end would leave the group
        // alive well past the 2 s allowed below.
        holder.start(QStringLiteral(OSTREL_CHILD_HOLDER),
                     {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                      QStringLiteral("trap '' TERM; sleep 30 & sleep 30")});
        ASSERT_TRUE(holder.waitForStarted(10000));
        ASSERT_TRUE(holder.waitForReadyRead(10000));
        const pid_t group = pid_t(holder.readLine().trimmed().toInt());
        // toInt() yields 0 for an unreadable line, so this keeps the checks below from looking at
        // a group that is not the child's.
        ASSERT_GT(group, 1);
        ASSERT_TRUE(enginetest::groupAlive(group));
        ::kill(pid_t(holder.processId()), signal);
        ASSERT_TRUE(holder.waitForFinished(10000));
        EXPECT_TRUE(testsupport::waitFor([&] { return !enginetest::groupAlive(group); }, 2000));
    }
}
