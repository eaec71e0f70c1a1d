// Two launches of the real program on one account's data. Only one copy works on that data,
// whatever runtime folder or session bus each has: the second hands over to the first where
// it can reach it, and otherwise says that the program is already open and changes nothing.
#include "library/HistoryFile.h"
#include "library/Library.h"
#include "platform/NotifierTestBus.h"
#include "support/FakeTools.h"
#include "support/RealProgram.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::TempDir;

const QByteArray kAlreadyOpen = "Ostrel Video Downloader is already open for this account.";
const QByteArray kLink = "https://www.youtube.com/watch?v=AAAAAAAAAAA";

bool alive(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text.at(close + 2) != 'Z' && text.at(close + 2) != 'X';
}

class OneCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Whatever a killed copy leaves comes to us, so it is reaped here.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        m_tools = m_home.path() + QStringLiteral("/.local/bin");
        ASSERT_TRUE(testsupport::installFake(QStringLiteral("fake-yt-dlp"), m_tools + QStringLiteral("/yt-dlp")));
        ASSERT_TRUE(testsupport::linkTool(QStringLiteral("/bin/true"), m_tools + QStringLiteral("/deno")));
        m_home.write(QStringLiteral(".local/bin/scenario"), "hang\n");

        Library::Session session;
        session.preferences.accepted = true;
        session.preferences.tour = true;
        session.preferences.confirm = false;
        session.options.directory = m_home.path() + QStringLiteral("/saved");
        m_home.write(QStringLiteral(".local/share/Ostrel Video Downloader/history.json"), historyfile::encode(session));
    }

    void TearDown() override
    {
        for (QProcess* program : {&m_first, &m_second}) {
            if (program->state() != QProcess::NotRunning) {
                program->kill();
                program->waitForFinished(5000);
            }
        }
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    QString history() const
    {
        return m_home.path() + QStringLiteral("/.local/share/Ostrel Video Downloader/history.json");
    }

    // A private runtime folder of its own for each launch.
    QString runtime(const QString& name) const
    {
        return testsupport::runtimeFolder(m_home.path() + QStringLiteral("/") + name);
    }

    // One account's data and home; the runtime folder and the bus are the launch's own. An
    // empty bus address: no session bus at all.
    QProcessEnvironment environment(const QString& runtimeFolder, const QString& bus) const
    {
        return testsupport::offscreenEnvironment(m_home.path(), runtimeFolder, bus);
    }

    // The first copy, through the driver, with one download running; returns its yt-dlp.
    pid_t startFirstWithAJob(const QString& runtimeFolder, const QString& bus)
    {
        m_first.setProcessEnvironment(environment(runtimeFolder, bus));
        m_first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_first.start(QStringLiteral(OSTREL_APP_DRIVER),
                      {m_home.path() + QStringLiteral("/saved"), QString::fromLatin1(kLink)});
        if (!m_first.waitForStarted(10000))
            return 0;
        QByteArray said;
        if (!testsupport::readUntil(m_first, said, "queued", 30000))
            return 0;
        // Found by its link: the fake's "pids" names only the last run, which may be the
        // program's own check of yt-dlp, a run without a link that ends at once.
        pid_t leader = 0;
        testsupport::waitFor([&] {
            leader = runningWith(kLink);
            return leader > 0;
        }, 30000);
        return leader;
    }

    // A live yt-dlp of ours whose command line holds `argument`, or 0.
    pid_t runningWith(const QByteArray& argument) const
    {
        const QByteArray program = QFile::encodeName(m_tools + QStringLiteral("/yt-dlp"));
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            bool number = false;
            const pid_t pid = pid_t(entry.toInt(&number));
            if (!number)
                continue;
            const QList<QByteArray> arguments =
                testsupport::readAll(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0');
            if (arguments.value(0) == program && arguments.contains(argument) && alive(pid))
                return pid;
        }
        return 0;
    }

    // The real program, waited for; its status.
    int runSecond(const QProcessEnvironment& e, QByteArray& out, QByteArray& err)
    {
        testsupport::startProgram(m_second, e);
        if (!m_second.waitForFinished(60000))
            return -1000;
        out = m_second.readAllStandardOutput();
        err = m_second.readAllStandardError();
        return m_second.exitStatus() == QProcess::NormalExit ? m_second.exitCode() : -1;
    }

    TempDir m_home;
    QString m_tools;
    QProcess m_first;
    QProcess m_second;
};

// A second login of the same user: another runtime folder, another session bus. Neither the
// socket nor the bus reaches the first copy.
TEST_F(OneCopy, ASecondCopyElsewhereLeavesTheFirstAndItsDataAlone)
{
    testbus::PrivateBus firstBus;
    testbus::PrivateBus secondBus;
    ASSERT_TRUE(firstBus.running() && secondBus.running()) << "dbus-daemon did not start";
    const pid_t job = startFirstWithAJob(runtime(QStringLiteral("run-first")), firstBus.address());
    ASSERT_GT(job, 0) << "the first copy's download did not start";
    const QByteArray before = testsupport::readAll(history());
    ASSERT_FALSE(before.isEmpty());

    QByteArray out;
    QByteArray err;
    QProcessEnvironment second = environment(runtime(QStringLiteral("run-second")), secondBus.address());
    second.insert(QStringLiteral("OSTREL_STARTUP_PROBE"), QStringLiteral("1"));
    const int status = runSecond(second, out, err);
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1000) << "the second copy did not end";
    EXPECT_TRUE(err.contains(kAlreadyOpen)) << err.constData();
    EXPECT_FALSE(out.contains("shown")) << "the second copy opened a window";
    EXPECT_TRUE(alive(job)) << "the second copy ended the first copy's download";
    EXPECT_EQ(testsupport::readAll(history()), before);
    EXPECT_EQ(m_first.state(), QProcess::Running);

    // A copy killed outright holds nothing: the next start gets the data at once.
    ::kill(pid_t(m_first.processId()), SIGKILL);
    ASSERT_TRUE(m_first.waitForFinished(10000));
    const int next = runSecond(second, out, err);
    EXPECT_EQ(next, 0) << err.constData();
    EXPECT_EQ(out, "shown\n");
    EXPECT_FALSE(err.contains(kAlreadyOpen));
}

// The desktop's hand-over: on the session bus, with the launcher's startup id and token.
TEST_F(OneCopy, ASecondLaunchActivatesTheFirstOnTheSessionBus)
{
    testbus::PrivateBus bus;
    ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
    QProcessEnvironment first = environment(runtime(QStringLiteral("run-first")), bus.address());
    first.insert(QStringLiteral("OSTREL_STARTUP_PROBE"), QStringLiteral("stay"));
    QByteArray said;
    ASSERT_TRUE(testsupport::startShown(m_first, first, said)) << said.constData();
    const QByteArray before = testsupport::readAll(history());

    // Its own runtime folder, so the local socket cannot be what reaches the first copy.
    QProcessEnvironment second = environment(runtime(QStringLiteral("run-second")), bus.address());
    second.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QStringLiteral("launcher-42-host_TIME1234"));
    second.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("token-7"));
    QByteArray out;
    QByteArray err;
    EXPECT_EQ(runSecond(second, out, err), 0) << err.constData();
    EXPECT_FALSE(err.contains(kAlreadyOpen));
    EXPECT_TRUE(testsupport::readUntil(
        m_first, said, "activated desktop-startup-id=launcher-42-host_TIME1234 activation-token=token-7 shown\n", 10000))
        << said.constData();
    EXPECT_EQ(testsupport::readAll(history()), before);
    m_first.terminate();
    EXPECT_TRUE(m_first.waitForFinished(10000));
    EXPECT_EQ(m_first.exitCode(), 0);
}

// Without any session bus the local socket still hands over.
TEST_F(OneCopy, WithoutABusTheLocalSocketHandsOver)
{
    const QString folder = runtime(QStringLiteral("run"));
    QProcessEnvironment first = environment(folder, QString());
    first.insert(QStringLiteral("OSTREL_STARTUP_PROBE"), QStringLiteral("stay"));
    QByteArray said;
    ASSERT_TRUE(testsupport::startShown(m_first, first, said)) << said.constData();
    ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/net.ostrelvideodownloader.socket")));
    const QByteArray before = testsupport::readAll(history());

    QByteArray out;
    QByteArray err;
    EXPECT_EQ(runSecond(environment(folder, QString()), out, err), 0) << err.constData();
    EXPECT_FALSE(err.contains(kAlreadyOpen));
    EXPECT_EQ(testsupport::readAll(history()), before);
    EXPECT_EQ(m_first.state(), QProcess::Running);
    m_first.terminate();
    EXPECT_TRUE(m_first.waitForFinished(10000));
}

// Two launches at the same moment, as a double click on a launcher makes them: one copy opens
// the window and the other hands over to it, even while the first is still on its way to
// listening, or to the bus. Nobody hears that the program is already open.
TEST_F(OneCopy, TwoLaunchesAtOnceOpenOneWindowWithoutAnAlert)
{
    testbus::PrivateBus bus;
    ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
    for (const QString& address : {QString(), bus.address()}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(address.isEmpty() ? "without a bus" : "on the session bus");
            SCOPED_TRACE(round);
            QProcessEnvironment both = environment(runtime(QStringLiteral("run")), address);
            both.insert(QStringLiteral("OSTREL_STARTUP_PROBE"), QStringLiteral("stay"));
            m_first.setProcessEnvironment(both);
            m_second.setProcessEnvironment(both);
            for (QProcess* program : {&m_first, &m_second})
                program->start(QStringLiteral(OSTREL_PROGRAM), {});
            ASSERT_TRUE(m_first.waitForStarted(10000) && m_second.waitForStarted(10000));

            // One of them ends, the other stays with its window.
            ASSERT_TRUE(testsupport::waitFor([&] {
                return m_first.state() == QProcess::NotRunning || m_second.state() == QProcess::NotRunning;
            }, 30000)) << "neither launch ended";
            QProcess& ended = m_first.state() == QProcess::NotRunning ? m_first : m_second;
            QProcess& staying = &ended == &m_first ? m_second : m_first;
            const QByteArray err = ended.readAllStandardError();
            EXPECT_EQ(ended.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(ended.exitCode(), 0) << err.constData();
            EXPECT_FALSE(err.contains(kAlreadyOpen)) << "a launch said the program was open, and opened nothing";
            QByteArray said;
            EXPECT_TRUE(testsupport::readUntil(staying, said, "shown\n", 30000)) << said.constData();
            EXPECT_EQ(staying.state(), QProcess::Running);

            staying.terminate();
            EXPECT_TRUE(staying.waitForFinished(10000));
        }
    }
}

} // namespace
