/*
 * Lets a later launch find the running copy through a Unix socket and ask it to show its window. A
 * launch first probes the socket path; only when no copy of this user takes the request does it
 * try to bind that path itself. Folder, socket file and peer are each checked against the
 * effective user id before anything is sent or read. On the listening side, Qt notifiers drive
 * accepting and reading, so the sockets are non-blocking and the event loop must run for requests
 * to be heard.
 */
#include "SingleInstance.h"

#include "platform/ToolFolders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray kShow = "show\n";
// One budget for the whole of tellRunning(), connecting and sending together, and separately the
// time an accepted connection gets to deliver its line.
constexpr int kWaitMs = 1500;
const QString kSocketName = QStringLiteral("net.ostrelvideodownloader.socket");

bool peerIsUs(int descriptor)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0
        || size != sizeof credentials)
        return false;
    return credentials.uid == ::geteuid();
}

// A socket file of this user; a missing file is reported through `exists`.
bool ownSocketFile(const QString& path, bool& exists)
{
    struct stat status {};
    // lstat() does not follow links, so a symbolic link to a socket fails the S_ISSOCK test below.
    exists = ::lstat(QFile::encodeName(path).constData(), &status) == 0;
    return exists && S_ISSOCK(status.st_mode) && status.st_uid == ::geteuid();
}

// The address of `path`; false when it does not fit.
bool addressOf(const QString& path, sockaddr_un& address)
{
    const QByteArray native = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    // The path must leave room for the terminating zero, which the zeroed address supplies. With
    // Linux's 108-byte sun_path, 107 bytes fit and 108 are refused rather than cut to a different
    // path.
    if (native.isEmpty() || size_t(native.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    return true;
}

// Waits for `events` on `fd` until `deadline` has passed.
bool waitFor(int fd, short events, const QElapsedTimer& clock, int deadlineMs)
{
    for (;;) {
        // The remaining time is worked out anew on each round, so a signal that interrupts poll()
        // cannot stretch the wait: with 400 ms gone of 1500, the next poll() gets 1100.
        const qint64 left = deadlineMs - clock.elapsed();
        if (left <= 0)
            return false;
        pollfd wait {fd, events, 0};
        const int ready = ::poll(&wait, 1, int(left));
        // Waking up is not enough: an error or hang-up without the requested event counts as
        // failure.
        if (ready > 0)
            return (wait.revents & events) != 0;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// Owns a descriptor for one scope, so each early return in tellRunning() closes the socket. A
// negative value, from a failed socket(), is left alone.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

// The path may stay empty when defaultPath() cannot make its folder; handOver() and listen() both
// return false then.
SingleInstance::SingleInstance(const QString& path, QObject* parent)
    : QObject(parent), m_path(path.isEmpty() ? defaultPath() : path)
{
}

SingleInstance::~SingleInstance()
{
    stopListening();
}

bool SingleInstance::privateFolder(const QString& folder)
{
    struct stat status {};
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)
        || ::lstat(QFile::encodeName(folder).constData(), &status) != 0)
        return false;
    // The mask 077 covers the group and other bits: 0700 passes, while 0750 leaves 050 and fails.
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

QString SingleInstance::defaultPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (privateFolder(runtime))
        return QDir(runtime).filePath(kSocketName);
    // Made owner-only here; a folder of that name that someone else made first fails the
    // check in claim(), and the application then runs on its own.
    const QString own = platform::temporaryFolder() + QStringLiteral("/ostrel-video-downloader-%1").arg(::geteuid());
    if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return QDir(own).filePath(kSocketName);
}

bool SingleInstance::listening() const
{
    return m_listener >= 0;
}

SingleInstance::Peer SingleInstance::tellRunning()
{
    sockaddr_un address {};
    if (!addressOf(m_path, address))
        return Peer::none;
    const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0)
        return Peer::none;
    QElapsedTimer clock;
    clock.start();
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN)
            return Peer::none;
        if (!waitFor(socket.get(), POLLOUT, clock, kWaitMs))
            return Peer::none;
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return Peer::none;
    }
    // Whoever listens here hears nothing from us unless it runs as this user.
    if (!peerIsUs(socket.get()))
        return Peer::foreign;
    // A stream socket may take only part of the request, so the loop goes on from the first unsent
    // byte. MSG_NOSIGNAL turns a peer that has closed into an error return; otherwise SIGPIPE
    // could end this process.
    qsizetype sent = 0;
    while (sent < kShow.size()) {
        const ssize_t n = ::send(socket.get(), kShow.constData() + sent, size_t(kShow.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && waitFor(socket.get(), POLLOUT, clock, kWaitMs))
            continue;
        return Peer::none;
    }
    return Peer::ours;
}

bool SingleInstance::handOver()
{
    if (m_path.isEmpty() || !privateFolder(QFileInfo(m_path).absolutePath()))
        return false;
    bool exists = false;
    if (!ownSocketFile(m_path, exists))
        return false;
    // Only a request sent in full to a peer of this user counts; a foreign peer or no answer
    // leaves this false.
    m_handedOver = tellRunning() == Peer::ours;
    return m_handedOver;
}

bool SingleInstance::listen()
{
    if (listening())
        return true;
    if (m_path.isEmpty() || !privateFolder(QFileInfo(m_path).absolutePath()))
        return false;
    bool exists = false;
    // Something else sits at the path, such as a regular file, a link or another user's socket. It
    // is not ours to delete, so listening is given up.
    if (!ownSocketFile(m_path, exists) && exists)
        return false;
    sockaddr_un address {};
    if (!addressOf(m_path, address))
        return false;
    if (exists) {
        // Nobody of ours answers there, so the socket file is left over from a crashed run.
        if (tellRunning() != Peer::none)
            return false;
        ::unlink(address.sun_path);
    }
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0)
        return false;
    // Only this user may connect to the socket; the folder is closed to others anyway.
    const mode_t previous = ::umask(077);
    // bind() creates the socket file with the permissions the umask leaves. The umask belongs to
    // the whole process, so it is put back at once, whether or not bind() worked.
    const bool bound = ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(previous);
    if (!bound || ::listen(listener, 8) != 0) {
        qWarning("Could not listen on %s: %s", qPrintable(m_path), std::strerror(errno));
        ::close(listener);
        return false;
    }
    m_listener = listener;
    m_notifier = new QSocketNotifier(m_listener, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SingleInstance::accept);
    return true;
}

bool SingleInstance::claim()
{
    // The probe comes before listen(), so a running copy keeps its socket.
    if (handOver())
        return false;
    // Without a place of our own the application still runs; it only cannot be reopened.
    listen();
    return true;
}

void SingleInstance::accept()
{
    // Takes every waiting connection until accept4() reports an error, normally EAGAIN for an
    // empty queue. The listener must be non-blocking, or this loop would stall the event loop.
    for (;;) {
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (!peerIsUs(connection)) {
            ::close(connection);
            continue;
        }
        // The request is read as it comes; the connection ends with the first line, at end of
        // stream, or after a moment, whichever is first. Only the one known request is
        // honoured; anything else is dropped.
        auto* reader = new QSocketNotifier(connection, QSocketNotifier::Read, this);
        // A child of the reader, so deleting the reader removes the timer too.
        auto* expiry = new QTimer(reader);
        auto heard = std::make_shared<QByteArray>();
        // Shared by the copies of `done` held by both connections below. It keeps the descriptor
        // from being closed twice, when its number might already belong to something else.
        auto ended = std::make_shared<bool>(false);
        auto done = [reader, expiry, connection, ended] {
            if (*ended)
                return;
            *ended = true;
            expiry->stop();
            reader->setEnabled(false);
            // `done` can run inside the reader's own signal, so the reader is deleted later, from
            // the event loop.
            reader->deleteLater();
            ::close(connection);
        };
        expiry->setSingleShot(true);
        connect(expiry, &QTimer::timeout, reader, done);
        connect(reader, &QSocketNotifier::activated, this, [this, connection, heard, done] {
            char bytes[64];
            const ssize_t got = ::recv(connection, bytes, sizeof bytes, 0);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                return;
            if (got > 0)
                heard->append(bytes, got);
            // A request may arrive in pieces: after "sh" the handler waits, and "ow\n" completes
            // it. Reaching 64 bytes without a newline ends the wait.
            if (got > 0 && !heard->contains('\n') && heard->size() < 64)
                return;
            // trimmed() drops the newline, so "show" followed by end of stream is honoured as
            // well.
            if (heard->startsWith(kShow.trimmed()))
                emit reopen();
            done();
        });
        expiry->start(kWaitMs);
    }
}

void SingleInstance::stopListening()
{
    // An instance that never listened leaves here, so it does not remove the socket file of the
    // copy that does.
    if (m_listener < 0)
        return;
    // The notifier goes before the descriptor it watches is closed.
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_listener);
    m_listener = -1;
    sockaddr_un address {};
    if (addressOf(m_path, address))
        ::unlink(address.sun_path);
}
