#include "platform/ChildLaunch.h"
#include "platform/ChildProcess.h"
#include "platform/ChildRecord.h"

#include "engine/TransferTestSupport.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <memory>

namespace {

using platform::childrecord::bootId;

// A process group of its own, as a crashed run leaves one behind: a shell that leads a new
// session, with a helper beside it.
class Leftover {
public:
    explicit Leftover(const char* script)
    {
        m_process.start(QStringLiteral("/usr/bin/setsid"),
                        {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QString::fromUtf8(script)});
        m_process.waitForStarted(10000);
        m_group = pid_t(m_process.processId());
        m_started = platform::launch::startTime(m_group);
        // Until setsid has made the group (or the leader has already ended).
        testsupport::waitFor([&] { return ::getpgid(m_group) == m_group || ::getpgid(m_group) < 0; }, 5000);
    }
    ~Leftover()
    {
        if (m_group > 1)
            ::kill(-m_group, SIGKILL);
        m_process.waitForFinished(5000);
    }
    pid_t group() const { return m_group; }
    std::uint64_t started() const { return m_started; }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    pid_t m_group = 0;
    std::uint64_t m_started = 0;
};

QByteArray line(const QString& boot, pid_t group, std::uint64_t started)
{
    return boot.toLatin1() + ' ' + QByteArray::number(group) + ' ' + QByteArray::number(started) + '\n';
}

bool goneSoon(pid_t group)
{
    return testsupport::waitFor([&] { return !enginetest::groupAlive(group); }, 3000);
}

} // namespace

TEST(ChildRecord, NextStartEndsOnlyGroupsProvablyLeftByAPreviousRun)
{
    ASSERT_FALSE(bootId().isEmpty());
    Leftover recorded("sleep 30 & exec sleep 30");
    Leftover reused("sleep 30 & exec sleep 30");
    Leftover otherBoot("sleep 30 & exec sleep 30");
    // Its leader has ended (and was reaped); a member of the group still runs.
    Leftover orphaned("sleep 30 & sleep 0.3; exit 0");
    ASSERT_TRUE(testsupport::waitFor([&] { return orphaned.process().state() == QProcess::NotRunning; }, 5000));
    ASSERT_TRUE(enginetest::groupAlive(orphaned.group()));
    for (const Leftover* each : {&recorded, &reused, &otherBoot})
        ASSERT_TRUE(enginetest::groupAlive(each->group()));

    testsupport::TempDir dir;
    const QString file = dir.write(QStringLiteral("running-children"),
        line(bootId(), recorded.group(), recorded.started())
        // The same pid, but a process that started at another time: a reused pid.
        + line(bootId(), reused.group(), reused.started() + 1)
        + line(QStringLiteral("another-boot"), otherBoot.group(), otherBoot.started())
        + line(bootId(), orphaned.group(), orphaned.started())
        + "garbage\n" + line(bootId(), 1, 1) + line(bootId(), 0, 0) + "12 34");
    EXPECT_EQ(platform::childrecord::open(file), 2);
    EXPECT_TRUE(goneSoon(recorded.group()));
    EXPECT_TRUE(goneSoon(orphaned.group()));
    EXPECT_TRUE(enginetest::groupAlive(reused.group()));
    EXPECT_TRUE(enginetest::groupAlive(otherBoot.group()));
    EXPECT_TRUE(testsupport::readAll(file).isEmpty());
    EXPECT_EQ(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // From now on the file holds the children that run.
    platform::ChildProcess child;
    platform::ChildSpec spec;
    spec.program = QStringLiteral("/bin/sleep");
    spec.arguments = {QStringLiteral("30")};
    ASSERT_TRUE(child.start(spec));
    const pid_t pid = child.control()->pid();
    EXPECT_EQ(testsupport::readAll(file), line(bootId(), pid, platform::launch::startTime(pid)));
    child.control()->kill();
    child.read();
    child.wait();
    EXPECT_TRUE(testsupport::readAll(file).isEmpty());
}

// The record sits in the application's data folder beside the history; when it comes first
// on a fresh account it must not leave that folder open to other users.
TEST(ChildRecord, MakesTheDataFolderPrivateWhenItIsTheFirstToNeedIt)
{
    testsupport::TempDir dir;
    const QString folder = dir.path() + QStringLiteral("/share/Ostrel Video Downloader");
    const mode_t previous = ::umask(022);
    platform::childrecord::open(folder + QStringLiteral("/running-children"));
    ::umask(previous);
    for (const QString& made : {folder, dir.path() + QStringLiteral("/share")}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &info), 0) << made.toStdString();
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made.toStdString();
    }
}
