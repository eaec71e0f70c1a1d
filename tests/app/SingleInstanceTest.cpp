/*
 * Checks how a launch of the program decides between handing over to a running instance and
 * starting by itself, and where its socket is placed. Most tests build a temporary folder, put
 * something at the socket path, then call claim() and read handedOver(). The thing at the path is
 * a first instance, a leftover socket, a plain file or a forked Squatter, which records what a
 * launch sends and gives it back through a pipe. Tests that need a second user run as root only
 * and skip otherwise.
 */
#include "app/SingleInstance.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <QFileInfo>

#include <csignal>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A bare numeric id is enough for setuid and chown, so no account of that number has to exist. It
// also serves as the group id.
constexpr uid_t nobody = 65534;

// Someone else listening on the socket's name, in a child process. It reports everything a
// launch sent it once told to stop.
class Squatter {
public:
    // foreignPeer listens as another user behind a socket file that is still ours. foreignFile is
    // the reverse: our process, but a file owned by someone else. ownListener changes neither.
    enum class Kind { foreignPeer, foreignFile, ownListener };

    Squatter(const QString& path, Kind kind)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_done) != 0 || ::pipe(m_result) != 0)
            return;
        const QByteArray native = QFile::encodeName(path);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(m_done[1]);
            ::close(m_result[0]);
            // If serve() returns before reporting, _exit closes the pipe and the parent's read
            // yields 0 bytes, so m_ready stays false. _exit also keeps the child from running the
            // test program's exit handlers.
            serve(native, kind, ready[1]);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(m_done[0]);
        ::close(m_result[1]);
        char byte = 0;
        m_ready = ::read(ready[0], &byte, 1) == 1 && byte == 'r';
        ::close(ready[0]);
    }

    // SIGKILL leaves the child no chance to unlink its socket, so the file stays on disk with no
    // listener behind it. The leftover-socket test depends on this.
    ~Squatter()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    bool ready() const { return m_ready; }

    // Stops the listener and returns what it received.
    QByteArray received()
    {
        [[maybe_unused]] const ssize_t written = ::write(m_done[1], "d", 1);
        QByteArray bytes;
        char buffer[256];
        ssize_t got = 0;
        // Ends at end of file, which comes once the child has exited, because the parent closed
        // its own copy of the write end in the constructor.
        while ((got = ::read(m_result[0], buffer, sizeof buffer)) > 0)
            bytes.append(buffer, got);
        ::waitpid(m_pid, nullptr, 0);
        // The child is already reaped, so the destructor must not signal this process id again.
        m_pid = -1;
        return bytes;
    }

private:
    // Only plain system calls from here on: this runs in the forked child.
    void serve(const QByteArray& path, Kind kind, int ready)
    {
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return;
        // Only the file changes hands. The process remains root, so its peer credentials still
        // match the launch.
        if (kind == Kind::foreignFile && ::chown(path.constData(), nobody, nobody) != 0)
            return;
        // The peer's credentials are taken when it starts listening.
        if (kind == Kind::foreignPeer && ::setuid(nobody) != 0)
            return;
        if (::listen(listener, 4) != 0)
            return;
        [[maybe_unused]] const ssize_t told = ::write(ready, "r", 1);
        std::string heard;
        for (;;) {
            pollfd waits[2] = {{listener, POLLIN, 0}, {m_done[0], POLLIN, 0}};
            // Ten seconds with neither a connection nor a stop ends the wait, so the child cannot
            // linger if it is never told to stop.
            if (::poll(waits, 2, 10000) <= 0)
                break;
            // Connections are taken before the stop is looked at, and the loop then polls again. A
            // launch still queued when received() is called is therefore heard too.
            if (waits[0].revents & POLLIN) {
                const int connection = ::accept(listener, nullptr, nullptr);
                // Marks a connection even if nothing is sent: a launch that connects and says
                // "show" gives "<connected>show", a silent one just "<connected>".
                heard += "<connected>";
                char buffer[64];
                pollfd wait {connection, POLLIN, 0};
                // Reading stops when the peer closes or stays quiet for two seconds.
                while (::poll(&wait, 1, 2000) > 0) {
                    const ssize_t got = ::read(connection, buffer, sizeof buffer);
                    if (got <= 0)
                        break;
                    heard.append(buffer, static_cast<size_t>(got));
                }
                ::close(connection);
                continue;
            }
            if (waits[1].revents)
                break;
        }
        [[maybe_unused]] const ssize_t reported = ::write(m_result[1], heard.data(), heard.size());
    }

    // -1 means there is no child to kill or reap.
    pid_t m_pid = -1;
    int m_done[2] = {-1, -1};
    int m_result[2] = {-1, -1};
    bool m_ready = false;
};

QString socketIn(const testsupport::TempDir& dir)
{
    return dir.file(QStringLiteral("net.ostrelvideodownloader.socket"));
}

} // namespace

TEST(SingleInstance, ASecondLaunchHandsOverAndTheFirstReopens)
{
    testsupport::TempDir dir;
    const QString path = socketIn(dir);
    SingleInstance first(path);
    ASSERT_TRUE(first.claim());
    EXPECT_TRUE(first.listening());
    // The spy is in place before the second launch claims, so the signal cannot be missed.
    QSignalSpy reopened(&first, &SingleInstance::reopen);
    SingleInstance second(path);
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(second.handedOver());
    EXPECT_TRUE(testsupport::waitFor([&] { return reopened.count() == 1; }));
}

TEST(SingleInstance, ALeftOverSocketFileIsReplaced)
{
    testsupport::TempDir dir;
    const QString path = socketIn(dir);
    {
        Squatter crashed(path, Squatter::Kind::ownListener);
        ASSERT_TRUE(crashed.ready());
    }
    ASSERT_TRUE(QFileInfo::exists(path));
    SingleInstance instance(path);
    EXPECT_TRUE(instance.claim());
    EXPECT_FALSE(instance.handedOver());
    EXPECT_TRUE(instance.listening());
}

// A listener that is not this user's never hears "show", and the launch starts on its own.
TEST(SingleInstance, NoHandOverToAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's listener needs root to set up";
    struct Case {
        const char* what;
        Squatter::Kind kind;
        mode_t folderMode;
        uid_t folderOwner;
    };
    // Each row makes one thing foreign or open and keeps the rest root's own, so a row fails only
    // if that particular condition goes unnoticed.
    const Case cases[] = {
        {"listener of another user", Squatter::Kind::foreignPeer, 0700, 0},
        {"socket file of another owner", Squatter::Kind::foreignFile, 0700, 0},
        {"folder of another owner", Squatter::Kind::ownListener, 0700, nobody},
        {"folder open to others", Squatter::Kind::ownListener, 0777, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        const QString path = socketIn(dir);
        Squatter squatter(path, c.kind);
        ASSERT_TRUE(squatter.ready());
        ASSERT_EQ(::chmod(folder.constData(), c.folderMode), 0);
        ASSERT_EQ(::chown(folder.constData(), c.folderOwner, c.folderOwner), 0);

        SingleInstance launch(path);
        EXPECT_TRUE(launch.claim());
        EXPECT_FALSE(launch.handedOver());
        // Connecting is allowed here; what must not arrive is the word itself.
        EXPECT_FALSE(squatter.received().contains("show"));
        ASSERT_EQ(::chown(folder.constData(), 0, 0), 0);
    }
}

// Unlike a leftover socket, an ordinary file must survive: the launch starts, and the content is
// still "x".
TEST(SingleInstance, APlainFileOfTheNameIsNoListener)
{
    testsupport::TempDir dir;
    const QString path = dir.write(QStringLiteral("net.ostrelvideodownloader.socket"), "x");
    SingleInstance launch(path);
    EXPECT_TRUE(launch.claim());
    EXPECT_FALSE(launch.handedOver());
    EXPECT_EQ(testsupport::readAll(path), "x");
}

TEST(SingleInstance, TheSocketLivesInTheRuntimeFolderWhenItIsPrivate)
{
    testsupport::TempDir runtime;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    EXPECT_EQ(SingleInstance::defaultPath(), socketIn(runtime));
    // A runtime folder that others can enter is not used.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0755), 0);
    const QString fallback = SingleInstance::defaultPath();
    EXPECT_FALSE(fallback.startsWith(runtime.path()));
    EXPECT_TRUE(SingleInstance::privateFolder(QFileInfo(fallback).absolutePath()));
    // Nor is a temporary folder that does not exist: a folder at the root could not be made.
    qunsetenv("XDG_RUNTIME_DIR");
    const QByteArray temp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(runtime.file(QStringLiteral("missing"))));
    const QString withoutTemp = SingleInstance::defaultPath();
    // The canonical path is compared because /tmp may be a symbolic link. For user 1000 the folder
    // name ends in "-1000".
    EXPECT_EQ(QFileInfo(withoutTemp).absolutePath(),
              QFileInfo(QStringLiteral("/tmp")).canonicalFilePath() + QStringLiteral("/ostrel-video-downloader-")
                  + QString::number(::geteuid()));
    qputenv("TMPDIR", temp);
    qputenv("XDG_RUNTIME_DIR", saved);
}

// The real program, with another user listening on its socket, opens its own window.
TEST(SingleInstance, TheProgramStartsOnItsOwnBesideAForeignListener)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's listener needs root to set up";
    testsupport::TempDir runtime;
    testsupport::TempDir home;
    Squatter squatter(socketIn(runtime), Squatter::Kind::foreignPeer);
    ASSERT_TRUE(squatter.ready());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // Home, data and config all point into a temporary folder, so the run does not touch the real
    // user's settings.
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.file(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral("config")));
    // Qt's offscreen platform lets the window open without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("OSTREL_STARTUP_PROBE"), QStringLiteral("1"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(OSTREL_PROGRAM), {});
    // The program has to end by itself within a minute; the exit code and output are read only
    // after that.
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.readAllStandardOutput(), "shown\n");
    EXPECT_FALSE(squatter.received().contains("show"));
}
