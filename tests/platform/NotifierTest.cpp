#include "platform/DBusNotifier.h"
#include "platform/LogindInhibitor.h"
#include "platform/NotifierTestBus.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <optional>

using testsupport::TempDir;

namespace {

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// Gives a connection object that is not connected, since no socket exists at that path. It stands
// for a session without any bus, as opposed to a bus on which no service answers.
QDBusConnection noBus()
{
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/ostrel-no-bus"),
                                         QStringLiteral("ostrel-test-no-bus"));
}

} // namespace

// GoogleTest builds a new fixture for each test, so each has its own daemon and starts with no
// service registered and nothing recorded.
class NotifierTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, so without a daemon the tests report this one
    // cause instead of a row of timeouts.
    void SetUp() override { ASSERT_TRUE(bus.running()) << "dbus-daemon did not start"; }

    testbus::PrivateBus bus;
    testbus::FakeNotifications notifications;
    testbus::FakeNotifications plainNotifications{{QStringLiteral("body")}};
    testbus::FakeLogin login;
    testbus::ServiceHost host{bus};
};

TEST_F(NotifierTest, PostsThroughTheNotificationServerAndReplacesPerKey)
{
    ASSERT_TRUE(host.serve(notificationsService, notificationsPath, &notifications));
    platform::DBusNotifier notifier(bus.connect());
    QSignalSpy posted(&notifier, &platform::DBusNotifier::posted);

    notifier.post(QStringLiteral("A"), QStringLiteral("Download complete"), QStringLiteral("Clip"), false);
    // Each post is waited for before the next one, which fixes the order of the recorded
    // notifications that the indexes below rely on.
    ASSERT_TRUE(testsupport::waitFor([&] { return posted.count() == 1; }));
    notifier.post(QStringLiteral("B"), QStringLiteral("Download needs attention"), QStringLiteral("Other"), true);
    ASSERT_TRUE(testsupport::waitFor([&] { return posted.count() == 2; }));
    notifier.post(QStringLiteral("A"), QStringLiteral("Download complete"), QStringLiteral("Clip again"), true);
    ASSERT_TRUE(testsupport::waitFor([&] { return posted.count() == 3; }));

    const auto received = notifications.received();
    ASSERT_EQ(received.size(), 3);
    const auto& first = received[0];
    EXPECT_EQ(first.app, QStringLiteral("Ostrel Video Downloader"));
    EXPECT_EQ(first.replaces, 0u);
    EXPECT_EQ(first.summary, QStringLiteral("Download complete"));
    EXPECT_EQ(first.body, QStringLiteral("Clip"));
    EXPECT_TRUE(first.actions.isEmpty());
    EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("net.ostrelvideodownloader"));
    // The last argument of post() decides about the sound: false for the first post, so no hint at
    // all, and true for the second.
    EXPECT_FALSE(first.hints.contains(QStringLiteral("sound-name")));

    EXPECT_EQ(received[1].replaces, 0u);
    EXPECT_EQ(received[1].hints.value(QStringLiteral("sound-name")).toString(),
              QStringLiteral("message-new-instant"));
    EXPECT_NE(received[1].id, first.id);

    // The same key again replaces its own notification.
    EXPECT_EQ(received[2].replaces, first.id);
    EXPECT_EQ(received[2].body, QStringLiteral("Clip again"));
}

TEST_F(NotifierTest, EscapesTheBodyForAServerThatReadsMarkup)
{
    const QString title = QStringLiteral("Tom & Jerry <a href=\"file:///etc\">here</a> <img src=\"/x.png\"/>");
    ASSERT_TRUE(host.serve(notificationsService, notificationsPath, &notifications));
    platform::DBusNotifier notifier(bus.connect());
    QSignalSpy posted(&notifier, &platform::DBusNotifier::posted);
    // Posted before the server has said what it reads: both wait for the answer.
    notifier.post(QStringLiteral("A"), QStringLiteral("Download complete"), title, false);
    notifier.post(QStringLiteral("B"), QStringLiteral("Download complete"), QStringLiteral("Plain"), false);
    ASSERT_TRUE(testsupport::waitFor([&] { return posted.count() == 2; }));
    const auto received = notifications.received();
    ASSERT_EQ(received.size(), 2);
    // Each special character is escaped exactly once. Were the ampersand replaced after the angle
    // brackets, the escapes themselves would be escaped again and the user would see them as text.
    EXPECT_EQ(received[0].body, QStringLiteral("Tom &amp; Jerry &lt;a href=&quot;file:///etc&quot;&gt;here&lt;/a&gt; &lt;img src=&quot;/x.png&quot;/&gt;"));
    EXPECT_EQ(received[1].body, QStringLiteral("Plain"));
}

TEST_F(NotifierTest, LeavesTheBodyAsItIsForAPlainTextServer)
{
    const QString title = QStringLiteral("Tom & Jerry <b>live</b>");
    ASSERT_TRUE(host.serve(notificationsService, notificationsPath, &plainNotifications));
    platform::DBusNotifier notifier(bus.connect());
    QSignalSpy posted(&notifier, &platform::DBusNotifier::posted);
    notifier.post(QStringLiteral("A"), QStringLiteral("Download complete"), title, false);
    ASSERT_TRUE(testsupport::waitFor([&] { return posted.count() == 1; }));
    ASSERT_EQ(plainNotifications.received().size(), 1);
    // The same characters must arrive untouched here: a server that does not read markup would
    // show the escapes literally.
    EXPECT_EQ(plainNotifications.received()[0].body, title);
}

TEST_F(NotifierTest, StaysSilentWithoutABusOrServer)
{
    platform::DBusNotifier detached(noBus());
    // Nothing can be observed on a dead connection; the point is that the call returns without
    // failing.
    detached.post(QStringLiteral("A"), QStringLiteral("t"), QStringLiteral("b"), true);
    EXPECT_FALSE(platform::DBusNotifier::serverAnswers(noBus()));

    // A bus without a notification server: the call fails quietly.
    platform::DBusNotifier unanswered(bus.connect());
    QSignalSpy posted(&unanswered, &platform::DBusNotifier::posted);
    unanswered.post(QStringLiteral("A"), QStringLiteral("t"), QStringLiteral("b"), false);
    // This wait is meant to run out, so a passing test spends the whole time here.
    EXPECT_FALSE(testsupport::waitFor([&] { return posted.count() > 0; }, 500));
    EXPECT_FALSE(platform::DBusNotifier::serverAnswers(bus.connect()));
}

TEST_F(NotifierTest, RunsAsTheDesktopApplicationOnlyWhenAnEntryStartsThisProgram)
{
    const TempDir applications;
    const QString program = QCoreApplication::applicationFilePath();
    const QString entry = QStringLiteral("net.ostrelvideodownloader.desktop");
    const QStringList folders{applications.path()};
    // An installed path with a backslash, quotes and a dollar sign, as the entry spells it:
    // string escapes first ("\\" for "\"), then the quoting of Exec ("\"", "\\", "\$").
    const TempDir odd;
    const QString oddFolder = odd.file(QStringLiteral("back\\slash \"quoted\" $HOME"));
    ASSERT_TRUE(QDir().mkpath(oddFolder));
    const QString oddProgram = oddFolder + QStringLiteral("/ostrel-video-downloader");
    // The odd path is a link to the test program itself, so it names a file that exists and can be
    // executed.
    ASSERT_TRUE(QFile::link(program, oddProgram));
    QString spelled = oddProgram;
    // Backslashes must be replaced first, because the next two steps add backslashes that would
    // otherwise be multiplied too. One backslash becomes two by the Exec quoting and then four by
    // the string escapes; a quote or a dollar sign ends up with two backslashes before it.
    spelled.replace(QStringLiteral("\\"), QStringLiteral("\\\\\\\\"));
    spelled.replace(QStringLiteral("\""), QStringLiteral("\\\\\""));
    spelled.replace(QStringLiteral("$"), QStringLiteral("\\\\$"));

    struct Row {
        const char* what;
        QByteArray entry; // empty: no entry
        QString program;
        bool installed;
    };
    // The row with Exec in another group puts this program first in the file but outside the main
    // group, so taking the first Exec line found would wrongly say yes. The last row reuses the
    // escaped entry with a different program, to show that the path is compared and not merely
    // parsed.
    const Row rows[] = {
        {"nothing installed", {}, program, false},
        {"an entry for another program", "[Desktop Entry]\nType=Application\nName=Ostrel\nExec=/usr/bin/true %U\n", program, false},
        {"Exec in another group",
         ("[Desktop Action x]\nExec=" + program + "\n[Desktop Entry]\nExec=/usr/bin/true\n").toUtf8(), program, false},
        {"quoted, with a field code", ("[Desktop Entry]\nType=Application\nExec=\"" + program + "\" %U\n").toUtf8(), program, true},
        {"plain", ("[Desktop Entry]\nExec=" + program + "\n").toUtf8(), program, true},
        {"escaped", ("[Desktop Entry]\nExec=\"" + spelled + "\" %U\n").toUtf8(), oddProgram, true},
        {"escaped, another program", ("[Desktop Entry]\nExec=\"" + spelled + "\" %U\n").toUtf8(), QStringLiteral("/usr/bin/true"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Clears the entry of the row before, which would otherwise still count for a row that has
        // none.
        QFile::remove(applications.file(entry));
        if (!row.entry.isEmpty())
            applications.write(entry, row.entry);
        EXPECT_EQ(platform::DBusNotifier::installedAsDesktopApplication(folders, row.program), row.installed);
    }
}

// The start-up asks only the files, and hears the answer after the call: started before any
// notification server (as at login), the installed program still gets its notifier.
TEST_F(NotifierTest, AsksWhetherItRunsAsTheDesktopApplicationWithoutWaiting)
{
    const TempDir applications;
    const QString program = QCoreApplication::applicationFilePath();
    const QStringList folders{applications.path()};
    QObject context;
    std::optional<bool> answer;
    // Asks once and gives the answer. The reset keeps an earlier answer from passing for the new
    // one; a wait that runs out also returns false, but has already failed the test by then.
    const auto ask = [&] {
        answer.reset();
        platform::DBusNotifier::requestDesktopApplication(&context, [&](bool yes) { answer = yes; }, folders, program);
        EXPECT_FALSE(answer) << "answered inside the call";
        EXPECT_TRUE(testsupport::waitFor([&] { return answer.has_value(); }));
        return answer.value_or(false);
    };
    EXPECT_FALSE(ask()); // not installed
    applications.write(QStringLiteral("net.ostrelvideodownloader.desktop"),
                       ("[Desktop Entry]\nExec=" + program + "\n").toUtf8());
    // The second question must see the entry written since the first, so the earlier "no" may not
    // be remembered.
    EXPECT_TRUE(ask()) << "no notification server runs, and none is asked";
}

// A notifier made while no server runs uses the one that comes later, and names the desktop
// entry's icon for servers that do not read the entry.
TEST_F(NotifierTest, UsesAServerThatStartsLater)
{
    platform::DBusNotifier notifier(bus.connect());
    QSignalSpy posted(&notifier, &platform::DBusNotifier::posted);
    notifier.post(QStringLiteral("A"), QStringLiteral("Download complete"), QStringLiteral("Early"), false);
    EXPECT_FALSE(testsupport::waitFor([&] { return posted.count() > 0; }, 500));

    ASSERT_TRUE(host.serve(notificationsService, notificationsPath, &plainNotifications));
    notifier.post(QStringLiteral("B"), QStringLiteral("Download complete"), QStringLiteral("Tom & Jerry"), true);
    ASSERT_TRUE(testsupport::waitFor([&] { return posted.count() == 1; }));
    const auto received = plainNotifications.received();
    // Just one: the early post is not delivered belatedly when the server appears.
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].icon, QStringLiteral("net.ostrelvideodownloader"));
    EXPECT_EQ(received[0].summary, QStringLiteral("Download complete"));
    EXPECT_EQ(received[0].body, QStringLiteral("Tom & Jerry")) << "the later server reads plain text, and was asked";
}

TEST_F(NotifierTest, HoldsTheLogindLockWhileAcquired)
{
    ASSERT_TRUE(host.serve(QStringLiteral("org.freedesktop.login1"),
                           QStringLiteral("/org/freedesktop/login1"), &login));
    platform::LogindInhibitor inhibitor(bus.connect());
    EXPECT_FALSE(inhibitor.held());

    EXPECT_TRUE(inhibitor.acquire(QStringLiteral("Finishing video downloads")));
    EXPECT_TRUE(inhibitor.held());
    // Asked without waiting: the answer comes through the event loop.
    ASSERT_TRUE(testsupport::waitFor([&] { return login.calls().size() == 1; }, 5000));
    EXPECT_TRUE(inhibitor.held());
    ASSERT_EQ(login.calls().size(), 1);
    // The arguments of Inhibit in order: what is held off, who asks, why, and the mode.
    EXPECT_EQ(login.calls().first(),
              (QStringList{"idle", "Ostrel Video Downloader", "Finishing video downloads", "block"}));
    EXPECT_FALSE(login.released(0));

    // A second acquire keeps the one lock.
    EXPECT_TRUE(inhibitor.acquire(QStringLiteral("Finishing video downloads")));
    EXPECT_EQ(login.calls().size(), 1);

    inhibitor.release();
    EXPECT_FALSE(inhibitor.held());
    // The bus lets go of its own copies of the descriptor in its own time.
    EXPECT_TRUE(testsupport::waitFor([&] { return login.released(0); }, 5000));

    // Taken again after release, and let go when the inhibitor goes.
    {
        platform::LogindInhibitor again(bus.connect());
        EXPECT_TRUE(again.acquire(QStringLiteral("Finishing video downloads")));
        // Must come before the next check: for a lock not yet handed out, released() is false as
        // well, and the check would prove nothing.
        ASSERT_TRUE(testsupport::waitFor([&] { return login.calls().size() == 2; }, 5000));
        EXPECT_FALSE(login.released(1));
    }
    EXPECT_TRUE(testsupport::waitFor([&] { return login.released(1); }, 5000));
}

TEST_F(NotifierTest, HoldsNothingWithoutLogind)
{
    platform::LogindInhibitor detached(noBus());
    EXPECT_FALSE(detached.acquire(QStringLiteral("Finishing video downloads")));
    EXPECT_FALSE(detached.held());
    // Releasing without holding anything must be allowed.
    detached.release();

    // A bus without logind: the refusal comes later, and nothing is held then.
    platform::LogindInhibitor unanswered(bus.connect());
    // The result is left unchecked, because on a live bus the refusal is known only once the reply
    // arrives.
    unanswered.acquire(QStringLiteral("Finishing video downloads"));
    EXPECT_TRUE(testsupport::waitFor([&] { return !unanswered.held(); }, 5000));
}

TEST_F(NotifierTest, AsksLogindWithoutWaitingAndDropsALockThatCameTooLate)
{
    ASSERT_TRUE(host.serve(QStringLiteral("org.freedesktop.login1"),
                           QStringLiteral("/org/freedesktop/login1"), &login));
    login.holdAnswers(true);
    platform::LogindInhibitor inhibitor(bus.connect());
    // Returns while logind has not answered yet.
    EXPECT_TRUE(inhibitor.acquire(QStringLiteral("Finishing video downloads")));
    EXPECT_TRUE(inhibitor.held());
    // Makes sure that the request has reached logind before it is withdrawn, so that lock 0 exists
    // and its reply really comes after the release.
    ASSERT_TRUE(testsupport::waitFor([&] { return login.calls().size() == 1; }, 5000));
    // No longer wanted before the answer: the lock that then arrives is let go.
    inhibitor.release();
    EXPECT_FALSE(inhibitor.held());
    login.holdAnswers(false);
    EXPECT_TRUE(testsupport::waitFor([&] { return login.released(0); }, 5000));
    EXPECT_FALSE(inhibitor.held());
}

TEST_F(NotifierTest, AsksForPermissionWithoutWaitingForTheAnswer)
{
    QObject context;
    std::optional<bool> answer;
    auto remember = [&](bool granted) { answer = granted; };

    // No server on the bus: refused, and the answer still comes later, never inside the call.
    platform::DBusNotifier::requestPermission(&context, remember, bus.connect());
    EXPECT_FALSE(answer);
    // Fatal on purpose, as the next line reads the optional, which must not be empty.
    ASSERT_TRUE(testsupport::waitFor([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);

    answer.reset();
    platform::DBusNotifier::requestPermission(&context, remember, noBus());
    EXPECT_FALSE(answer);
    ASSERT_TRUE(testsupport::waitFor([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);

    answer.reset();
    ASSERT_TRUE(host.serve(notificationsService, notificationsPath, &notifications));
    platform::DBusNotifier::requestPermission(&context, remember, bus.connect());
    EXPECT_FALSE(answer);
    ASSERT_TRUE(testsupport::waitFor([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
}

TEST_F(NotifierTest, DropsAPermissionAnswerWhoseAskerIsGone)
{
    testbus::HeldNotifications held;
    ASSERT_TRUE(host.serve(notificationsService, notificationsPath, &held));
    // Declared outside the block because the callback refers to it and, if wrongly called, would
    // run after the block has ended.
    int answers = 0;
    {
        QObject context;
        platform::DBusNotifier::requestPermission(&context, [&](bool) { ++answers; }, bus.connect());
        // The question must be with the server before its asker is destroyed; only then is there
        // an answer to drop.
        ASSERT_TRUE(testsupport::waitFor([&] { return held.held() == 1; }));
    }
    held.release();
    QObject later;
    bool done = false;
    // A second question from a living asker gives the first answer time to arrive: that reply was
    // sent before this question was even asked. The release emptied the list, so the count of 1
    // below is this question alone.
    platform::DBusNotifier::requestPermission(&later, [&](bool) { done = true; }, bus.connect());
    ASSERT_TRUE(testsupport::waitFor([&] { return held.held() == 1; }));
    held.release();
    ASSERT_TRUE(testsupport::waitFor([&] { return done; }));
    EXPECT_EQ(answers, 0);
}
