#include "LogindInhibitor.h"

#include <QDBusMessage>
#include <QDBusMetaType>

namespace platform {

namespace {

// logind answers at once; a hung bus must not hold the main thread for long.
constexpr int answerTimeoutMs = 3000;

} // namespace

LogindInhibitor::LogindInhibitor() = default;

LogindInhibitor::LogindInhibitor(const QDBusConnection& bus)
    : m_bus(bus)
{
}

LogindInhibitor::~LogindInhibitor() = default;

QDBusConnection& LogindInhibitor::bus()
{
    if (!m_bus)
        m_bus = QDBusConnection::systemBus();
    return *m_bus;
}

bool LogindInhibitor::acquire(const QString& reason)
{
    if (held())
        return true;
    if (!bus().isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle") << QStringLiteral("Ostrel Video Downloader") << reason
         << QStringLiteral("block");
    const QDBusMessage reply = bus().call(call, QDBus::Block, answerTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const auto lock = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    if (!lock.isValid())
        return false;
    m_lock = lock;
    return true;
}

void LogindInhibitor::release()
{
    // The inhibition lasts exactly as long as some copy of the descriptor is open.
    m_lock = QDBusUnixFileDescriptor();
}

bool LogindInhibitor::held() const
{
    return m_lock.isValid();
}

} // namespace platform
