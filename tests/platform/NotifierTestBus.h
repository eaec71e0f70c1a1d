#pragma once

// A private D-Bus daemon for one test, and stand-ins for the desktop services the
// application calls (notifications, logind). Header-only so that the platform and library
// tests can share it.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <mutex>
#include <utility>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace testbus {

// dbus-daemon started by the test and ended by its pid when the object goes.
class PrivateBus {
public:
    PrivateBus()
    {
        m_daemon.setProgram(QStringLiteral("/usr/bin/dbus-daemon"));
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--print-address=1"),
                               QStringLiteral("--nofork")});
        m_daemon.setStandardInputFile(QProcess::nullDevice());
        m_daemon.setStandardErrorFile(QProcess::nullDevice());
        m_daemon.start(QIODevice::ReadOnly);
        if (!m_daemon.waitForStarted(10000))
            return;
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }

    ~PrivateBus()
    {
        for (const QString& name : m_names)
            QDBusConnection::disconnectFromBus(name);
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5000)) {
                m_daemon.kill();
                m_daemon.waitForFinished(5000);
            }
        }
    }

    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool running() const { return !m_address.isEmpty(); }
    const QString& address() const { return m_address; }

    // A new connection to this bus.
    QDBusConnection connect()
    {
        static std::atomic<int> counter{0};
        const QString name = QStringLiteral("ostrel-test-bus-%1").arg(++counter);
        m_names.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

struct Notification {
    QString app;
    uint replaces = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
    uint id = 0;
};

// org.freedesktop.Notifications: records each Notify and answers with a fresh id (or the
// replaced one).
class FakeNotifications : public QDBusVirtualObject {
public:
    explicit FakeNotifications(QStringList capabilities = {QStringLiteral("body"),
                                                           QStringLiteral("body-markup")})
        : m_capabilities(std::move(capabilities))
    {
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QList<QVariant> args = message.arguments();
        if (message.member() == QLatin1String("GetServerInformation")) {
            connection.send(message.createReply(QVariantList{
                QStringLiteral("fake"), QStringLiteral("ostrel tests"), QStringLiteral("1"),
                QStringLiteral("1.2")}));
            return true;
        }
        if (message.member() == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QVariantList{m_capabilities}));
            return true;
        }
        if (message.member() != QLatin1String("Notify") || args.size() != 8)
            return false;
        Notification notification;
        notification.app = args[0].toString();
        notification.replaces = args[1].toUInt();
        notification.icon = args[2].toString();
        notification.summary = args[3].toString();
        notification.body = args[4].toString();
        notification.actions = qdbus_cast<QStringList>(args[5]);
        notification.hints = qdbus_cast<QVariantMap>(args[6]);
        notification.timeout = args[7].toInt();
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            notification.id = notification.replaces ? notification.replaces : m_next++;
            m_received.append(notification);
        }
        connection.send(message.createReply(QVariantList{QVariant::fromValue(notification.id)}));
        return true;
    }

    QList<Notification> received() const
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        return m_received;
    }

private:
    const QStringList m_capabilities;
    mutable std::mutex m_lock;
    QList<Notification> m_received;
    uint m_next = 1;
};

// A notification server that answers GetServerInformation only when told to, so a test can
// act while the question is still open.
class HeldNotifications : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("GetServerInformation"))
            return false;
        message.setDelayedReply(true);
        const std::lock_guard<std::mutex> hold(m_lock);
        m_held.append({message, connection});
        return true;
    }

    int held() const
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        return int(m_held.size());
    }

    // Answers the oldest `count` held questions, or every one.
    void release(int count = -1)
    {
        QList<std::pair<QDBusMessage, QDBusConnection>> held;
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            const qsizetype n = count < 0 ? m_held.size() : std::min<qsizetype>(count, m_held.size());
            held = m_held.mid(0, n);
            m_held.remove(0, n);
        }
        for (const auto& [message, connection] : held)
            connection.send(message.createReply(QVariantList{
                QStringLiteral("fake"), QStringLiteral("ostrel tests"), QStringLiteral("1"),
                QStringLiteral("1.2")}));
    }

private:
    mutable std::mutex m_lock;
    QList<std::pair<QDBusMessage, QDBusConnection>> m_held;
};

// org.freedesktop.login1.Manager.Inhibit: hands out the write end of a pipe per call and
// keeps the read end, so a test can see when every copy of the lock was closed.
class FakeLogin : public QDBusVirtualObject {
public:
    ~FakeLogin() override
    {
        for (const int fd : m_readEnds)
            ::close(fd);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("Inhibit"))
            return false;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            QStringList call;
            for (const QVariant& arg : message.arguments())
                call.append(arg.toString());
            m_calls.append(call);
            m_readEnds.append(ends[0]);
        }
        const QDBusUnixFileDescriptor lock(ends[1]); // keeps its own copy
        ::close(ends[1]);
        const QDBusMessage reply = message.createReply(QVariantList{QVariant::fromValue(lock)});
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            if (m_holding) {
                m_held.append({reply, connection});
                return true;
            }
        }
        connection.send(reply);
        return true;
    }

    // While on, answers are kept back; turning it off sends them.
    void holdAnswers(bool on)
    {
        QList<std::pair<QDBusMessage, QDBusConnection>> due;
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_holding = on;
            if (!on)
                due.swap(m_held);
        }
        for (const auto& [reply, connection] : due)
            QDBusConnection(connection).send(reply);
    }

    QList<QStringList> calls() const
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        return m_calls;
    }

    // Whether every copy of the n-th lock handed out has been closed.
    bool released(int n) const
    {
        int fd = -1;
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            if (n >= m_readEnds.size())
                return false;
            fd = m_readEnds[n];
        }
        pollfd probe{fd, POLLIN, 0};
        return ::poll(&probe, 1, 0) == 1 && (probe.revents & POLLHUP);
    }

private:
    mutable std::mutex m_lock;
    QList<QStringList> m_calls;
    QList<int> m_readEnds;
    bool m_holding = false;
    QList<std::pair<QDBusMessage, QDBusConnection>> m_held;
};

// Serves stand-ins on a thread and a connection of their own, so that blocking calls made on
// the test's thread are answered.
class ServiceHost {
public:
    explicit ServiceHost(PrivateBus& bus)
        : m_connection(bus.connect())
    {
        m_thread.start();
    }

    ~ServiceHost()
    {
        for (const auto& [service, path] : m_registered) {
            m_connection.unregisterObject(path);
            m_connection.unregisterService(service);
        }
        m_thread.quit();
        m_thread.wait();
    }

    ServiceHost(const ServiceHost&) = delete;
    ServiceHost& operator=(const ServiceHost&) = delete;

    // `object` must outlive the host.
    bool serve(const QString& service, const QString& path, QDBusVirtualObject* object)
    {
        object->moveToThread(&m_thread);
        if (!m_connection.registerVirtualObject(path, object))
            return false;
        m_registered.append({service, path});
        return m_connection.registerService(service);
    }

private:
    QDBusConnection m_connection;
    QThread m_thread;
    QList<std::pair<QString, QString>> m_registered;
};

} // namespace testbus
