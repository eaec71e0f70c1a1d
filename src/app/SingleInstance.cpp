#include "SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <unistd.h>

namespace {

const QByteArray kShow = "show\n";
constexpr int kWaitMs = 1500;

} // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), m_name(name.isEmpty() ? defaultName() : name)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName()
{
    return QStringLiteral("net.ostrelvideodownloader-%1").arg(::getuid());
}

bool SingleInstance::tellRunning()
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(kWaitMs))
        return false;
    socket.write(kShow);
    if (!socket.waitForBytesWritten(kWaitMs))
        return false;
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::claim()
{
    if (tellRunning()) {
        m_handedOver = true;
        return false;
    }
    m_server = new QLocalServer(this);
    // Only this user may connect to the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        // Nobody answered above, so the socket file is left over from a crashed run.
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name)) {
            // Without the socket the application still runs; it only cannot be reopened.
            qWarning("Could not listen on %s: %s", qPrintable(m_name), qPrintable(m_server->errorString()));
            return true;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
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
