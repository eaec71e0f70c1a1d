#include "LogindInhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusMetaType>

namespace platform {

namespace {

// logind answers at once; a hung bus must not keep an answer pending for long.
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
    m_wanted = true;
    if (m_lock.isValid() || m_pending)
        return true;
    if (!bus().isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle") << QStringLiteral("Ostrel Video Downloader") << reason
         << QStringLiteral("block");
    m_pending = std::make_unique<QDBusPendingCallWatcher>(bus().asyncCall(call, answerTimeoutMs));
    QObject::connect(m_pending.get(), &QDBusPendingCallWatcher::finished, m_pending.get(),
                     [this](QDBusPendingCallWatcher* watcher) {
                         const QDBusMessage reply = watcher->reply();
                         // Deleted later: this runs inside the watcher's own signal.
                         m_pending.release()->deleteLater();
                         if (!m_wanted || reply.type() != QDBusMessage::ReplyMessage
                             || reply.arguments().isEmpty())
                             return;
                         const auto lock =
                             qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
                         if (lock.isValid())
                             m_lock = lock;
                     });
    return true;
}

void LogindInhibitor::release()
{
    m_wanted = false;
    // The inhibition lasts exactly as long as some copy of the descriptor is open; an answer
    // still on its way is dropped when it comes.
    m_lock = QDBusUnixFileDescriptor();
}

bool LogindInhibitor::held() const
{
    return m_lock.isValid() || (m_pending && m_wanted);
}

} // namespace platform
