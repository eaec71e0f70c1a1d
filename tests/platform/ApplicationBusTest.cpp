/*
 * Checks how a later launch finds the running copy over D-Bus and hands over to it. The bus tests
 * start a private daemon, let one ApplicationBus claim the name and then call it as a second
 * launch or the desktop would. RunningCopy answers from a thread of its own and collects what it
 * receives under a lock. The last test needs no bus and works on the process environment.
 */
#include "platform/ApplicationBus.h"

#include "platform/NotifierTestBus.h"

#include <QDBusMessage>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

using platform::ApplicationBus;

namespace {

// The running copy's side, on a thread of its own, so that a blocking call from the test's
// thread is answered.
class RunningCopy {
public:
    explicit RunningCopy(const QDBusConnection& connection)
        : m_bus(new ApplicationBus(connection))
    {
        m_thread.start();
        // Only an object without a parent can change threads, and the move has to be made from the
        // thread it lives in, here the test's.
        m_bus->moveToThread(&m_thread);
        // A direct connection stores the data while the signal is being emitted, on the emitting
        // thread, so nothing is left in a queue. That is why the list needs the lock.
        QObject::connect(m_bus, &ApplicationBus::activated, m_bus, [this](const QVariantMap& data) {
            const std::lock_guard guard(m_lock);
            m_received.append(data);
        }, Qt::DirectConnection);
    }
    ~RunningCopy()
    {
        // The thread has to end before the object is deleted, so that no call is being handled on
        // it while it goes away.
        m_thread.quit();
        m_thread.wait();
        delete m_bus;
    }

    ApplicationBus& bus() { return *m_bus; }
    QList<QVariantMap> received()
    {
        // Returns a copy made under the lock, which the test can read while further calls arrive.
        const std::lock_guard guard(m_lock);
        return m_received;
    }

private:
    ApplicationBus* m_bus;
    QThread m_thread;
    std::mutex m_lock;
    QList<QVariantMap> m_received;
};

// The socket path does not exist, so the connection is never established.
QDBusConnection noBus()
{
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/ostrel-no-bus"),
                                         QStringLiteral("ostrel-test-no-application-bus"));
}

} // namespace

TEST(ApplicationBus, TheFirstOwnsTheNameAndALaterLaunchActivatesItWithItsPlatformData)
{
    testbus::PrivateBus bus;
    ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
    RunningCopy first(bus.connect());
    ASSERT_TRUE(first.bus().claim());
    EXPECT_TRUE(first.bus().claimed());

    ApplicationBus second(bus.connect());
    // A bus name belongs to one connection, so the rival uses the result of a further connect().
    EXPECT_FALSE(second.claim()) << "a second owner of the name";

    const QVariantMap data{{QStringLiteral("desktop-startup-id"), QStringLiteral("launcher-1_TIME99")},
                           {QStringLiteral("activation-token"), QStringLiteral("token")}};
    EXPECT_TRUE(ApplicationBus::activateRunning(data, 5000, bus.connect()));
    // Read without waiting: the data must be stored before the caller gets its reply.
    ASSERT_EQ(first.received().size(), 1);
    EXPECT_EQ(first.received().front(), data);
}

// Open and ActivateAction, which the desktop may call instead, show the window as well.
TEST(ApplicationBus, OpenAndActivateActionAlsoActivate)
{
    testbus::PrivateBus bus;
    ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
    RunningCopy first(bus.connect());
    ASSERT_TRUE(first.bus().claim());
    QDBusConnection caller = bus.connect();
    const QVariantMap data{{QStringLiteral("desktop-startup-id"), QStringLiteral("id")}};

    QDBusMessage open = QDBusMessage::createMethodCall(ApplicationBus::serviceName(), ApplicationBus::objectPath(),
                                                       QStringLiteral("org.freedesktop.Application"),
                                                       QStringLiteral("Open"));
    open << QStringList{QStringLiteral("file:///tmp/x")} << data;
    EXPECT_EQ(caller.call(open, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);

    QDBusMessage action = QDBusMessage::createMethodCall(ApplicationBus::serviceName(), ApplicationBus::objectPath(),
                                                         QStringLiteral("org.freedesktop.Application"),
                                                         QStringLiteral("ActivateAction"));
    // The arguments follow the interface's order: action name, its parameters, platform data. Even
    // "quit" only activates here.
    action << QStringLiteral("quit") << QVariantList{} << data;
    EXPECT_EQ(caller.call(action, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(first.received().size(), 2);
}

TEST(ApplicationBus, WithoutAnOwnerOrABusNothingIsActivated)
{
    testbus::PrivateBus bus;
    ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
    EXPECT_FALSE(ApplicationBus::activateRunning({}, 2000, bus.connect()));
    EXPECT_FALSE(ApplicationBus::activateRunning({}, 2000, noBus()));
    ApplicationBus lonely(noBus());
    EXPECT_FALSE(lonely.claim());
}

TEST(ApplicationBus, TheLaunchPassesOnItsStartupIdAndToken)
{
    // A null value means that the variable was not set, which differs from set but empty. The end
    // of the test relies on this to restore either state for later tests in the process.
    const QByteArray savedId = qgetenv("DESKTOP_STARTUP_ID");
    const QByteArray savedToken = qgetenv("XDG_ACTIVATION_TOKEN");
    qunsetenv("DESKTOP_STARTUP_ID");
    qunsetenv("XDG_ACTIVATION_TOKEN");
    EXPECT_TRUE(ApplicationBus::launchPlatformData().isEmpty());
    qputenv("DESKTOP_STARTUP_ID", "gtk-launch-5_TIME7");
    qputenv("XDG_ACTIVATION_TOKEN", "abc");
    const QVariantMap data = ApplicationBus::launchPlatformData();
    EXPECT_EQ(data.value(QStringLiteral("desktop-startup-id")).toString(), QStringLiteral("gtk-launch-5_TIME7"));
    EXPECT_EQ(data.value(QStringLiteral("activation-token")).toString(), QStringLiteral("abc"));
    EXPECT_EQ(data.size(), 2);
    savedId.isNull() ? qunsetenv("DESKTOP_STARTUP_ID") : qputenv("DESKTOP_STARTUP_ID", savedId);
    savedToken.isNull() ? qunsetenv("XDG_ACTIVATION_TOKEN") : qputenv("XDG_ACTIVATION_TOKEN", savedToken);
}
