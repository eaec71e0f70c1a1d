// The whole program, off screen, with three downloads of a fake yt-dlp that starts a helper
// as yt-dlp starts ffmpeg, both ignoring SIGTERM. However the program ends, nothing it started
// may outlive it, and the history holds what the library says it holds.
#include "library/HistoryFile.h"
#include "library/Library.h"
#include "support/FakeTools.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::TempDir;

struct Process {
    pid_t pid = 0;
    pid_t parent = 0;
    char state = 0;
    QByteArray commandLine;
};

QList<Process> processes()
{
    QList<Process> list;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (close < 0 || fields.size() < 2)
            continue;
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
        const QByteArray commandLine = command.open(QIODevice::ReadOnly) ? command.readAll() : QByteArray();
        list.append({pid, pid_t(fields.at(1).toInt()), fields.at(0).at(0), commandLine});
    }
    return list;
}

class NoOrphans : public ::testing::Test {
protected:
    // The fake yt-dlp's behaviour, and how many processes each job then runs.
    virtual QByteArray scenario() const { return "family"; }
    virtual int processesPerJob() const { return 2; }

    void SetUp() override
    {
        // Whatever the program leaves behind comes to us instead of to init, so it can be
        // counted (and reaped) here.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

        const QString tools = m_home.path() + QStringLiteral("/.local/bin");
        ASSERT_TRUE(testsupport::installFake(QStringLiteral("fake-yt-dlp"), tools + QStringLiteral("/yt-dlp")));
        ASSERT_TRUE(testsupport::linkTool(QStringLiteral("/bin/true"), tools + QStringLiteral("/deno")));
        m_home.write(QStringLiteral(".local/bin/scenario"), scenario() + '\n');

        Library::Session session;
        session.preferences.accepted = true;
        session.preferences.tour = true;
        session.preferences.confirm = false;
        session.preferences.parallel = 4;
        session.options.directory = m_home.path() + QStringLiteral("/saved");
        m_home.write(QStringLiteral(".local/share/Ostrel Video Downloader/history.json"),
                     historyfile::encode(session));
        QDir().mkpath(m_home.path() + QStringLiteral("/runtime"));
        QFile::setPermissions(m_home.path() + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void TearDown() override
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(5000);
        }
        for (const Process& each : descendants())
            ::kill(each.pid, SIGKILL);
        reap();
    }

    QString history() const
    {
        return m_home.path() + QStringLiteral("/.local/share/Ostrel Video Downloader/history.json");
    }
    QString link(int n) const
    {
        return QStringLiteral("https://www.youtube.com/watch?v=AAAAAAAAAA%1").arg(n);
    }
    QByteArray folderOf(int n) const
    {
        return (m_home.path() + QStringLiteral("/saved/job%1").arg(n)).toUtf8();
    }

    // Starts the program with its three jobs; returns once each job's yt-dlp and helper run.
    void launch()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.path() + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path() + QStringLiteral("/runtime"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_program.setProcessEnvironment(environment);
        m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program.start(QStringLiteral(OSTREL_APP_DRIVER),
                        {m_home.path() + QStringLiteral("/saved"), link(1), link(2), link(3)});
        ASSERT_TRUE(m_program.waitForStarted(10000));
        QByteArray said;
        ASSERT_TRUE(testsupport::waitFor([&] {
            said += m_program.readAllStandardOutput();
            return said.contains("queued");
        }, 30000)) << "the program did not come up";
        ASSERT_TRUE(testsupport::waitFor([&] {
            for (int n = 1; n <= 3; ++n)
                if (jobProcesses(n) < processesPerJob())
                    return false;
            return true;
        }, 30000)) << "the three jobs did not all start";
    }

    // Live processes below us other than the program itself; zombies that came to us are
    // reaped on the way.
    QList<Process> descendants()
    {
        reap();
        const QList<Process> all = processes();
        QHash<pid_t, pid_t> parents;
        for (const Process& each : all)
            parents.insert(each.pid, each.parent);
        QList<Process> found;
        for (const Process& each : all) {
            if (each.state == 'Z' || each.state == 'X' || each.pid == pid_t(m_program.processId()))
                continue;
            for (pid_t up = each.parent; up > 1; up = parents.value(up, 0)) {
                if (up == ::getpid()) {
                    found.append(each);
                    break;
                }
            }
        }
        return found;
    }

    // The live processes of job n: its yt-dlp and the helper, which carry its folder.
    int jobProcesses(int n)
    {
        int count = 0;
        for (const Process& each : descendants())
            if (each.commandLine.contains(folderOf(n)))
                ++count;
        return count;
    }

    void reap()
    {
        for (const Process& each : processes()) {
            if (each.parent == ::getpid() && each.state == 'Z' && each.pid != pid_t(m_program.processId())) {
                int status = 0;
                ::waitpid(each.pid, &status, WNOHANG);
            }
        }
    }

    // Nothing the program started lives 3 s after it ended.
    void expectNoDescendantsSoon()
    {
        ASSERT_TRUE(m_program.waitForFinished(10000));
        EXPECT_TRUE(testsupport::waitFor([&] { return descendants().isEmpty(); }, 3000))
            << descendants().size() << " processes outlived the program";
    }

    // The jobs as the history file holds them, by link.
    QHash<QString, Item> stored() const
    {
        QHash<QString, Item> items;
        const auto session = historyfile::decode(testsupport::readAll(history()));
        EXPECT_TRUE(session);
        if (session)
            for (const Item& item : session->items)
                items.insert(item.link, item);
        return items;
    }

    // Every job was busy when the program ended: it is stored busy and comes back stopped as
    // interrupted.
    void expectStoredBusyAndLoadedInterrupted(const QList<int>& jobs)
    {
        const QHash<QString, Item> items = stored();
        for (const int n : jobs) {
            ASSERT_TRUE(items.contains(link(n))) << n;
            EXPECT_TRUE(isBusy(items.value(link(n)).phase)) << n;
        }
        Library loaded(history(), {});
        for (const Item& item : loaded.items()) {
            if (!jobs.contains(item.link.right(1).toInt()))
                continue;
            EXPECT_EQ(item.phase, Phase::stopped) << item.link.toStdString();
            EXPECT_EQ(item.detail, QStringLiteral("Interrupted · Retry to continue"));
        }
    }

    TempDir m_home;
    QProcess m_program;
};

TEST_F(NoOrphans, AfterSigkill)
{
    launch();
    ::kill(pid_t(m_program.processId()), SIGKILL);
    expectNoDescendantsSoon();
    expectStoredBusyAndLoadedInterrupted({1, 2, 3});
}

TEST_F(NoOrphans, AfterQuit)
{
    launch();
    m_program.write("quit\n");
    expectNoDescendantsSoon();
    expectStoredBusyAndLoadedInterrupted({1, 2, 3});
}

TEST_F(NoOrphans, AfterSigterm)
{
    launch();
    ::kill(pid_t(m_program.processId()), SIGTERM);
    expectNoDescendantsSoon();
    expectStoredBusyAndLoadedInterrupted({1, 2, 3});
}

TEST_F(NoOrphans, AfterTheCancelOfOneJob)
{
    launch();
    m_program.write("cancel 2\n");
    // The stop escalates to a kill of the whole group after 2.0 s; the other jobs go on.
    EXPECT_TRUE(testsupport::waitFor([&] { return jobProcesses(2) == 0; }, 3000));
    EXPECT_EQ(jobProcesses(1), 2);
    EXPECT_EQ(jobProcesses(3), 2);
    ASSERT_TRUE(testsupport::waitFor([&] { return stored().value(link(2)).phase == Phase::stopped; }, 5000));
    const QHash<QString, Item> items = stored();
    EXPECT_EQ(items.value(link(2)).detail, QStringLiteral("Stopped · Retry to continue"));
    EXPECT_TRUE(isBusy(items.value(link(1)).phase));
    EXPECT_TRUE(isBusy(items.value(link(3)).phase));

    ::kill(pid_t(m_program.processId()), SIGKILL);
    expectNoDescendantsSoon();
}

// Each job's yt-dlp leaves a helper in a session of its own and, below that, a daemon whose
// parent has gone; both ignore SIGTERM. Neither is in the job's process group.
class NoEscapees : public NoOrphans {
protected:
    QByteArray scenario() const override { return "escapee"; }
    int processesPerJob() const override { return 3; }
};

TEST_F(NoEscapees, AfterSigkill)
{
    launch();
    ::kill(pid_t(m_program.processId()), SIGKILL);
    expectNoDescendantsSoon();
}

TEST_F(NoEscapees, AfterQuit)
{
    launch();
    m_program.write("quit\n");
    expectNoDescendantsSoon();
}

TEST_F(NoEscapees, AfterTheCancelOfOneJob)
{
    launch();
    m_program.write("cancel 2\n");
    EXPECT_TRUE(testsupport::waitFor([&] { return jobProcesses(2) == 0; }, 3000));
    EXPECT_EQ(jobProcesses(1), 3);
    EXPECT_EQ(jobProcesses(3), 3);
    ASSERT_TRUE(testsupport::waitFor([&] { return stored().value(link(2)).phase == Phase::stopped; }, 5000));
    m_program.write("quit\n");
    expectNoDescendantsSoon();
}

} // namespace
