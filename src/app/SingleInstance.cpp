#include "SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const QByteArray kShow = "show\n";
constexpr int kWaitMs = 1500;
const QString kSocketName = QStringLiteral("net.ostrelvideodownloader.socket");

bool peerIsUs(qintptr descriptor)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0
        || size != sizeof credentials)
        return false;
    return credentials.uid == ::geteuid();
}

// A socket file of this user; a missing file is reported through `exists`.
bool ownSocketFile(const QString& path, bool& exists)
{
    struct stat status {};
    exists = ::lstat(QFile::encodeName(path).constData(), &status) == 0;
    return exists && S_ISSOCK(status.st_mode) && status.st_uid == ::geteuid();
}

} // namespace

SingleInstance::SingleInstance(const QString& path, QObject* parent)
    : QObject(parent), m_path(path.isEmpty() ? defaultPath() : path)
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::privateFolder(const QString& folder)
{
    struct stat status {};
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)
        || ::lstat(QFile::encodeName(folder).constData(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

QString SingleInstance::defaultPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (privateFolder(runtime))
        return QDir(runtime).filePath(kSocketName);
    // Made owner-only here; a folder of that name that someone else made first fails the
    // check in claim(), and the application then runs on its own.
    const QString own = QDir::tempPath() + QStringLiteral("/ostrel-video-downloader-%1").arg(::geteuid());
    if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return QDir(own).filePath(kSocketName);
}

bool SingleInstance::listening() const
{
    return m_server && m_server->isListening();
}

SingleInstance::Peer SingleInstance::tellRunning()
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(kWaitMs))
        return Peer::none;
    // Whoever listens here hears nothing from us unless it runs as this user.
    if (!peerIsUs(socket.socketDescriptor()))
        return Peer::foreign;
    socket.write(kShow);
    if (!socket.waitForBytesWritten(kWaitMs))
        return Peer::none;
    socket.disconnectFromServer();
    return Peer::ours;
}

bool SingleInstance::claim()
{
    // Without a place of our own the application still runs; it only cannot be reopened.
    if (m_path.isEmpty() || !privateFolder(QFileInfo(m_path).absolutePath()))
        return true;
    bool exists = false;
    if (!ownSocketFile(m_path, exists) && exists)
        return true;
    if (exists) {
        switch (tellRunning()) {
        case Peer::ours:
            m_handedOver = true;
            return false;
        case Peer::foreign:
            return true;
        case Peer::none:
            // Nobody answered, so the socket file is left over from a crashed run.
            QLocalServer::removeServer(m_path);
            break;
        }
    }
    m_server = new QLocalServer(this);
    // Only this user may connect to the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        qWarning("Could not listen on %s: %s", qPrintable(m_path), qPrintable(m_server->errorString()));
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!peerIsUs(socket->socketDescriptor())) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Only the one known request is honoured; anything else is dropped.
                if (socket->readAll().startsWith(kShow.trimmed()))
                    emit reopen();
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}
