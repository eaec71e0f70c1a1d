/*
 * Follows a permission question from a click on a switch, over D-Bus, to the saved preference.
 * SetUp opens the Notifications page with a permission object that asks over the private bus, and
 * a test may then put a server of its own on that bus. The preference and the switch change after
 * the answer has come back through the event loop, so the tests wait for a condition before they
 * check the outcome.
 */
#include "settings/SettingsFixture.h"

#include "platform/DBusNotifier.h"
#include "platform/NotifierTestBus.h"

#include <gtest/gtest.h>

// The notification switches against a notification server on a private session bus.
class PermissionBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
        Preferences preferences = f.library->preferences();
        preferences.accepted = preferences.tour = true;
        f.library->setPreferences(preferences);
        // The sheet asks the session's server on this bus, as the application does.
        f.permission = new NotificationPermission(
            f.library.get(),
            [this](QObject* context, std::function<void(bool)> answer) {
                platform::DBusNotifier::requestPermission(context, std::move(answer), bus.connect());
            },
            f.library.get());
        view = f.open(QStringLiteral("Notifications"));
        ASSERT_TRUE(view);
        ready = switchRow(view, QStringLiteral("Notify me when the final file is ready"));
        ASSERT_TRUE(ready);
    }

    void serve(QDBusVirtualObject* server)
    {
        ASSERT_TRUE(host.serve(QStringLiteral("org.freedesktop.Notifications"),
                               QStringLiteral("/org/freedesktop/Notifications"), server));
    }

    // The order of these members matters: host is built from bus, and members are destroyed in
    // reverse, so bus is there before host and outlasts it.
    testbus::PrivateBus bus;
    testbus::ServiceHost host{bus};
    SettingsFixture f;
    PreferencesView* view = nullptr;
    SwitchRow* ready = nullptr;
};

TEST_F(PermissionBus, AServerThatAnswersGrantsIt)
{
    testbus::FakeNotifications server;
    serve(&server);
    ready->control()->click();
    // The question is still on its way at this point, so the click alone must leave the switch
    // off.
    EXPECT_FALSE(ready->isChecked());
    ASSERT_TRUE(testsupport::waitFor([&] { return f.library->preferences().notify; }));
    EXPECT_TRUE(ready->isChecked());
    EXPECT_TRUE(view->feedback().isEmpty());
    EXPECT_TRUE(f.saved()->preferences.notify);
}

TEST_F(PermissionBus, NoServerRefusesIt)
{
    ready->control()->click();
    ASSERT_TRUE(testsupport::waitFor([&] { return !view->feedback().isEmpty(); }));
    EXPECT_EQ(view->feedback(), QStringLiteral("Enable notifications for this app in System Settings."));
    EXPECT_FALSE(ready->isChecked());
    EXPECT_FALSE(f.library->preferences().notify);
}

TEST_F(PermissionBus, ALateYesDoesNotTurnTheSwitchBackOnAfterTheUserTurnedItOff)
{
    testbus::HeldNotifications server;
    serve(&server);
    // Two clicks while the first question is open: two questions.
    ready->control()->click();
    ready->control()->click();
    ASSERT_TRUE(testsupport::waitFor([&] { return server.held() == 2; }));
    server.release(1);
    ASSERT_TRUE(testsupport::waitFor([&] { return f.library->preferences().notify; }));
    EXPECT_TRUE(ready->isChecked());

    // The user turns it off again; then the second answer arrives, too late to count.
    ready->control()->click();
    EXPECT_FALSE(f.library->preferences().notify);
    server.release();
    // Waiting until no question is pending proves that the late answer was handled. Without it the
    // checks below could pass just because the answer had not arrived yet.
    ASSERT_TRUE(testsupport::waitFor([&] { return f.permission->pending() == 0; }));
    EXPECT_FALSE(f.library->preferences().notify);
    EXPECT_FALSE(ready->isChecked());
    EXPECT_FALSE(f.saved()->preferences.notify);
}
