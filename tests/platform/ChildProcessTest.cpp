#include "platform/ChildProcess.h"

#include "engine/TransferTestSupport.h"
#include "support/TestSupport.h"

#include <QString>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

using platform::ChildProcess;
using platform::ChildSpec;

namespace {

ChildSpec shell(const QString& script)
{
    ChildSpec spec;
    spec.program = QStringLiteral("/bin/sh");
    spec.arguments = {QStringLiteral("-c"), script};
    spec.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    spec.workingDirectory = QStringLiteral("/");
    return spec;
}

QByteArray readToEnd(ChildProcess& child)
{
    QByteArray all;
    for (QByteArray piece = child.read(); !piece.isEmpty(); piece = child.read())
        all += piece;
    return all;
}

bool groupGone(pid_t group)
{
    return testsupport::waitFor([&] { return !enginetest::groupAlive(group); }, 3000);
}

} // namespace

TEST(ChildProcess, MergedOutputAndExitStatus)
{
    ChildProcess child;
    ASSERT_TRUE(child.start(shell("printf 'a\\nb'; printf err >&2; exit 3")));
    EXPECT_EQ(readToEnd(child), QByteArray("a\nberr"));
    EXPECT_EQ(child.wait(), 3);
    EXPECT_FALSE(child.control()->running());
}

TEST(ChildProcess, EnvironmentAndInputAreReplaced)
{
    ChildSpec spec;
    spec.program = QStringLiteral("/usr/bin/env");
    spec.environment = {{QStringLiteral("ONLY"), QStringLiteral("this one")}};
    spec.workingDirectory = QStringLiteral("/");
    ChildProcess env;
    ASSERT_TRUE(env.start(spec));
    EXPECT_EQ(readToEnd(env), QByteArray("ONLY=this one\n"));
    EXPECT_EQ(env.wait(), 0);

    ChildProcess input;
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
    EXPECT_FALSE(child.control());
    EXPECT_TRUE(child.read().isEmpty());
    EXPECT_EQ(child.wait(), -1);
}

TEST(ChildProcess, TerminateReachesTheWholeGroup)
{
    ChildProcess child;
    ASSERT_TRUE(child.start(shell("sleep 30 & sleep 30")));
    const pid_t pid = child.control()->pid();
    EXPECT_TRUE(platform::leadsOwnGroup(pid));
    child.control()->terminate();
    EXPECT_TRUE(readToEnd(child).isEmpty());
    EXPECT_EQ(child.wait(), -1);
    EXPECT_TRUE(groupGone(pid));
}

TEST(ChildProcess, IgnoredTerminateEscalatesToKill)
{
    ChildProcess child;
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
    EXPECT_EQ(child.wait(), 0);
    EXPECT_TRUE(groupGone(pid));
    child.control()->terminate(); // after the end: nothing to signal
    EXPECT_FALSE(child.control()->running());
}

TEST(ChildProcess, DestroyedWhileRunning)
{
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
    platform::runAfter(std::chrono::milliseconds(150), [&] { add(2); });
    platform::runAfter(std::chrono::milliseconds(10), [&] { add(1); });
    std::unique_lock guard(lock);
    ASSERT_TRUE(done.wait_for(guard, std::chrono::seconds(10), [&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}
