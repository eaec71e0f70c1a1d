#include "platform/FileManager.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");

} // namespace

FileManager::FileManager(const QDBusConnection& bus, int timeoutMs)
    : m_bus(bus), m_timeoutMs(timeoutMs)
{
}

bool FileManager::showItem(const QString& file) const
{
    return call(QStringLiteral("ShowItems"), file);
}

bool FileManager::showFolder(const QString& folder) const
{
    return call(QStringLiteral("ShowFolders"), folder);
}

bool FileManager::call(const QString& method, const QString& path) const
{
    if (path.isEmpty() || !m_bus.isConnected())
        return false;
    QDBusConnectionInterface* bus = m_bus.interface();
    if (!bus)
        return false;
    // Without a running or activatable file manager the call would only wait for its time-out.
    if (!bus->isServiceRegistered(kService).value()) {
        const QDBusReply<QStringList> activatable = bus->call(QStringLiteral("ListActivatableNames"));
        if (!activatable.isValid() || !activatable.value().contains(kService))
            return false;
    }
    const QString uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kService, method);
    message << QStringList{uri} << QString();
    const QDBusMessage reply = m_bus.call(message, QDBus::Block, m_timeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace platform
