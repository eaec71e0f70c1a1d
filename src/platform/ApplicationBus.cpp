/*
 * Lets one process hold a fixed bus name and lets later launches ask that process to come forward.
 * The running side creates an object and calls claim(); the launching side needs no object and
 * uses the static activateRunning(), usually with the data from launchPlatformData(). Both sides
 * compare the peer's user id with their own through runsAsUs(). Calls that pass end in the same
 * activated signal, whichever slot received them.
 */
#include "ApplicationBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include <unistd.h>

namespace platform {

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.Application");

// Asks the bus daemon, not the peer, which user owns the connection. A missing interface or a
// failed lookup counts as another user.
bool runsAsUs(const QDBusConnection& bus, const QString& service)
{
    QDBusConnectionInterface* daemon = bus.interface();
    if (!daemon)
        return false;
    const QDBusReply<uint> uid = daemon->serviceUid(service);
    return uid.isValid() && uid.value() == ::geteuid();
}

} // namespace

QString ApplicationBus::serviceName()
{
    return QStringLiteral("net.ostrelvideodownloader");
}

QString ApplicationBus::objectPath()
{
    return QStringLiteral("/net/ostrelvideodownloader");
}

ApplicationBus::ApplicationBus(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus)
{
}

ApplicationBus::~ApplicationBus()
{
    // A failed claim() has already withdrawn its object, so only a successful one leaves anything
    // to undo.
    if (m_claimed) {
        m_bus.unregisterObject(objectPath());
        m_bus.unregisterService(serviceName());
    }
}

bool ApplicationBus::claim()
{
    if (m_claimed)
        return true;
    if (!m_bus.isConnected() || !m_bus.interface())
        return false;
    // The object is there before the name, so a caller that sees the name finds it.
    if (!m_bus.registerObject(objectPath(), this, QDBusConnection::ExportScriptableSlots))
        return false;
    // DontQueueService makes a taken name fail at once instead of leaving this process in line to
    // inherit it later.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus.interface()->registerService(
        serviceName(), QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        m_bus.unregisterObject(objectPath());
        return false;
    }
    m_claimed = true;
    return true;
}

bool ApplicationBus::activateRunning(const QVariantMap& platformData, int timeoutMs, const QDBusConnection& bus)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(serviceName());
    if (!owner.isValid() || owner.value().isEmpty() || !runsAsUs(bus, owner.value()))
        return false;
    // Sent to the unique name that was checked, so a name that changes hands meanwhile
    // reaches nobody else.
    QDBusMessage call = QDBusMessage::createMethodCall(owner.value(), objectPath(), kInterface,
                                                       QStringLiteral("Activate"));
    call << platformData;
    // Blocks the calling thread for up to timeoutMs. A timeout or an error reply, such as the
    // AccessDenied from callerIsUs(), is not a ReplyMessage and gives false.
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

QVariantMap ApplicationBus::launchPlatformData()
{
    QVariantMap data;
    const QString startup = qEnvironmentVariable("DESKTOP_STARTUP_ID");
    if (!startup.isEmpty())
        data.insert(QStringLiteral("desktop-startup-id"), startup);
    const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    if (!token.isEmpty())
        data.insert(QStringLiteral("activation-token"), token);
    return data;
}

bool ApplicationBus::callerIsUs()
{
    // A direct C++ call of a slot has no bus message behind it and so no sender to check.
    if (!calledFromDBus())
        return true;
    if (runsAsUs(connection(), message().service()))
        return true;
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Not this user's application"));
    return false;
}

void ApplicationBus::Activate(const QVariantMap& platform_data)
{
    // The bus reply goes out after the slot returns, so directly connected handlers run while the
    // caller is still waiting.
    if (callerIsUs())
        emit activated(platform_data);
}

void ApplicationBus::Open(const QStringList& uris, const QVariantMap& platform_data)
{
    Q_UNUSED(uris);
    if (callerIsUs())
        emit activated(platform_data);
}

void ApplicationBus::ActivateAction(const QString& action_name, const QVariantList& parameter,
                                    const QVariantMap& platform_data)
{
    Q_UNUSED(action_name);
    Q_UNUSED(parameter);
    if (callerIsUs())
        emit activated(platform_data);
}

} // namespace platform
