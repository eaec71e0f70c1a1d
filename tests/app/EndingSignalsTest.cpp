// The endings a desktop sends the real program: log out and shutdown (SIGTERM), Ctrl-C in the
// terminal it was started from (SIGINT), that terminal closing (SIGHUP). Each ends the run as
// Quit does, through the library's last save, unless the launch chose to ignore it (nohup).
#include "library/HistoryFile.h"
#include "library/Library.h"
#include "support/RealProgram.h"
#include "support/TestSupport.h"
#include "window/WindowFixture.h"

#include <QProcess>

#include <csignal>
#include <ostream>
#include <gtest/gtest.h>

namespace {

using testsupport::TempDir;

const QString kHistory = QStringLiteral(".local/share/Ostrel Video Downloader/history.json");

QByteArray history()
{
    Library::Session session;
    session.preferences.accepted = true;
    session.preferences.tour = true;
    session.items.append(finishedItem(QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ"),
                                      QStringLiteral("A finished video")));
    return historyfile::encode(session);
}

struct Ending {
    const char* name;
    int signal;
};

void PrintTo(const Ending& ending, std::ostream* out)
{
    *out << ending.name;
}

// The real program on an account of its own, with a finished job in its history.
class EndingSignals : public ::testing::Test {
protected:
    void SetUp() override
    {
        home.write(kHistory, history());
        const QString runtime = testsupport::runtimeFolder(home.path() + QStringLiteral("/run"));
        environment = testsupport::offscreenEnvironment(home.path(), runtime);
        environment.insert(QStringLiteral("OSTREL_STARTUP_PROBE"), QStringLiteral("stay"));
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    // Once the window is up, the history file is replaced behind the program's back: only a
    // save on the way out puts the program's own history back.
    void startAndMarkHistory()
    {
        QByteArray said;
        ASSERT_TRUE(testsupport::startShown(program, environment, said)) << said.constData();
        home.write(kHistory, "marker");
    }

    TempDir home;
    QProcessEnvironment environment;
    QProcess program;
};

class EndingSignal : public EndingSignals, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndingSignal, EndsTheRunThroughTheLastSave)
{
    startAndMarkHistory();
    ::kill(pid_t(program.processId()), GetParam().signal);
    ASSERT_TRUE(program.waitForFinished(20000)) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "the signal killed the program";
    EXPECT_EQ(program.exitCode(), 0);
    const QByteArray saved = testsupport::readAll(home.file(kHistory));
    EXPECT_NE(saved, "marker") << "nothing was saved on the way out";
    EXPECT_TRUE(saved.contains("A finished video"));
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingSignal,
                         ::testing::Values(Ending{"Terminate", SIGTERM}, Ending{"Interrupt", SIGINT},
                                           Ending{"Hangup", SIGHUP}),
                         [](const auto& generated) { return std::string(generated.param.name); });

TEST_F(EndingSignals, AHangupTheLaunchIgnoresLeavesTheProgramRunning)
{
    // As nohup starts it.
    program.setChildProcessModifier([] { std::signal(SIGHUP, SIG_IGN); });
    QByteArray said;
    ASSERT_TRUE(testsupport::startShown(program, environment, said)) << said.constData();

    ::kill(pid_t(program.processId()), SIGHUP);
    EXPECT_FALSE(program.waitForFinished(1500)) << "a hangup the launch ignores ended the program";
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(20000));
}

} // namespace
