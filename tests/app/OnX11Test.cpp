// The real program under a real X server (Xvfb), where it meets the display as a desktop's
// programs do: a later launch with a startup id, which the running copy ends for the launcher
// (the startup-notification "remove" message) and answers by asking for its window to be
// activated with the launch's own time, so a window manager that prevents focus stealing still
// raises it; a screen smaller than the window; the display going away under it.
#include "library/HistoryFile.h"
#include "library/Library.h"
#include "platform/NotifierTestBus.h"
#include "support/RealProgram.h"
#include "support/TestSupport.h"
#include "window/WindowFixture.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>

namespace {

using testsupport::TempDir;

class XServer {
public:
    ~XServer()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.terminate();
            if (!m_xvfb.waitForFinished(5000)) {
                m_xvfb.kill();
                m_xvfb.waitForFinished(5000);
            }
        }
    }

    bool start(const QString& screen = QStringLiteral("1280x800x24"))
    {
        m_xvfb.setStandardInputFile(QProcess::nullDevice());
        m_xvfb.setStandardErrorFile(QProcess::nullDevice());
        m_xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                              QStringLiteral("0"), screen,
                                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray number;
        while (!number.contains('\n') && m_xvfb.waitForReadyRead(10000))
            number += m_xvfb.readAllStandardOutput();
        if (!number.contains('\n'))
            return false;
        m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        m_connection = xcb_connect(m_display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return false;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        // Startup messages go to the root with the property-change mask, activation requests
        // with the substructure ones.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        return true;
    }

    QString display() const { return m_display; }

    // The server ends at once, as a session's does at log out or when it fails.
    void kill()
    {
        m_xvfb.kill();
        m_xvfb.waitForFinished(5000);
    }

    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    // Collects the startup text and the activation times sent to the root until `done`
    // holds or `timeoutMs` passed.
    void collect(QByteArray& startup, QList<uint32_t>& activations, const std::function<bool()>& done, int timeoutMs)
    {
        const xcb_atom_t begin = atom("_NET_STARTUP_INFO_BEGIN");
        const xcb_atom_t more = atom("_NET_STARTUP_INFO");
        const xcb_atom_t active = atom("_NET_ACTIVE_WINDOW");
        testsupport::waitFor([&] {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                    if (message->type == begin || message->type == more)
                        startup.append(reinterpret_cast<const char*>(message->data.data8), 20);
                    if (message->type == active)
                        activations.append(message->data.data32[1]);
                }
                std::free(event);
            }
            return done();
        }, timeoutMs);
    }

    // The first top-level window of `pid` mapped within `timeoutMs`, or none.
    xcb_window_t windowMappedBy(qint64 pid, int timeoutMs)
    {
        const xcb_atom_t pidAtom = atom("_NET_WM_PID");
        xcb_window_t mapped = XCB_WINDOW_NONE;
        testsupport::waitFor([&] {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && mapped == XCB_WINDOW_NONE) {
                    const xcb_window_t window = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
                    xcb_get_property_reply_t* reply = xcb_get_property_reply(
                        m_connection, xcb_get_property(m_connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                        nullptr);
                    if (reply && xcb_get_property_value_length(reply) == 4
                        && *static_cast<const uint32_t*>(xcb_get_property_value(reply)) == uint32_t(pid))
                        mapped = window;
                    std::free(reply);
                }
                std::free(event);
            }
            return mapped != XCB_WINDOW_NONE;
        }, timeoutMs);
        return mapped;
    }

    // Where `window` is on the screen.
    QRect placeOf(xcb_window_t window)
    {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        if (!geometry)
            return {};
        const QRect place(geometry->x, geometry->y, geometry->width, geometry->height);
        std::free(geometry);
        return place;
    }

    // Takes the selection `name` for a window of this connection, whose requests are never
    // answered: a program that hangs while it holds the clipboard.
    bool ownSilently(const char* name)
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const xcb_window_t owner = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const xcb_atom_t selection = atom(name);
        xcb_set_selection_owner(m_connection, owner, selection, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, selection), nullptr);
        const bool owned = reply && reply->owner == owner;
        std::free(reply);
        return owned;
    }

private:
    QProcess m_xvfb;
    QString m_display;
    xcb_connection_t* m_connection = nullptr;
};

const QString kHistory = QStringLiteral(".local/share/Ostrel Video Downloader/history.json");

QProcessEnvironment environment(const TempDir& home, const QString& runtime, const QString& display, const QString& bus)
{
    QProcessEnvironment e = testsupport::accountEnvironment(home.path(), runtime);
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    e.insert(QStringLiteral("DISPLAY"), display);
    e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    return e;
}

// Starts the program on `display` as a desktop would and waits until its window shows; what it
// says goes to `said`.
::testing::AssertionResult startShownOn(QProcess& program, const TempDir& home, const QString& runtime,
                                        const QString& display, const QString& bus, QByteArray& said)
{
    QProcessEnvironment e = environment(home, runtime, display, bus);
    e.insert(QStringLiteral("OSTREL_STARTUP_PROBE"), QStringLiteral("stay"));
    if (testsupport::startShown(program, e, said))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << said.constData();
}

// Starts the program alone on `display`: a runtime folder of its own and no session bus.
::testing::AssertionResult startAloneOn(QProcess& program, const TempDir& home, const QString& display)
{
    QByteArray said;
    return startShownOn(program, home, testsupport::runtimeFolder(home.file(QStringLiteral("run"))), display,
                        QString(), said);
}

// Writes a history past the first start's walkthrough, holding `items`.
void writeStartedHistory(const TempDir& home, const QList<Item>& items = {})
{
    home.write(kHistory, historyfile::encode(startedSession(items)));
}

} // namespace

TEST(LaunchActivationX11, TheRunningCopyEndsTheLaunchAndAsksForActivationAtItsTime)
{
    XServer x;
    if (!x.start())
        GTEST_SKIP() << "Xvfb could not start";
    testbus::PrivateBus bus;
    ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
    TempDir home;
    const QString first = testsupport::runtimeFolder(home.file(QStringLiteral("run-first")));
    const QString second = testsupport::runtimeFolder(home.file(QStringLiteral("run-second")));

    QProcess running;
    QByteArray said;
    ASSERT_TRUE(startShownOn(running, home, first, x.display(), bus.address(), said));
    // What the first start itself sent is not looked at.
    QByteArray startup;
    QList<uint32_t> activations;
    x.collect(startup, activations, [] { return false; }, 300);
    startup.clear();
    activations.clear();

    QProcess launch;
    QProcessEnvironment l = environment(home, second, x.display(), bus.address());
    l.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QStringLiteral("launcher \"7\"_TIME4242"));
    testsupport::startProgram(launch, l);
    ASSERT_TRUE(launch.waitForFinished(30000));
    EXPECT_EQ(launch.exitCode(), 0);

    const QByteArray expected = "remove: ID=\"launcher \\\"7\\\"_TIME4242\"";
    x.collect(startup, activations, [&] { return startup.contains('\0') && !activations.isEmpty(); }, 10000);
    EXPECT_EQ(startup.left(startup.indexOf('\0')), expected);
    EXPECT_TRUE(activations.contains(4242u)) << activations.size() << " activation requests";
    EXPECT_TRUE(testsupport::readUntil(
        running, said, "activated desktop-startup-id=launcher \"7\"_TIME4242 activation-token= shown\n", 10000))
        << said.constData();

    running.terminate();
    EXPECT_TRUE(running.waitForFinished(10000));
}

// A launch that cannot reach the running copy (another runtime folder, another bus) tells the
// user in an alert on the display, and on standard error.
TEST(LaunchActivationX11, ALaunchThatCannotHandOverShowsTheAlreadyOpenAlert)
{
    XServer x;
    if (!x.start())
        GTEST_SKIP() << "Xvfb could not start";
    testbus::PrivateBus firstBus;
    testbus::PrivateBus secondBus;
    ASSERT_TRUE(firstBus.running() && secondBus.running()) << "dbus-daemon did not start";
    TempDir home;
    const QString first = testsupport::runtimeFolder(home.file(QStringLiteral("run-first")));
    const QString second = testsupport::runtimeFolder(home.file(QStringLiteral("run-second")));
    QProcess running;
    QByteArray said;
    ASSERT_TRUE(startShownOn(running, home, first, x.display(), firstBus.address(), said));

    QProcess launch;
    testsupport::startProgram(launch, environment(home, second, x.display(), secondBus.address()));
    ASSERT_TRUE(launch.waitForStarted(10000));
    EXPECT_NE(x.windowMappedBy(launch.processId(), 20000), xcb_window_t(XCB_WINDOW_NONE)) << "no alert on the display";
    QByteArray told;
    EXPECT_TRUE(testsupport::waitFor([&] {
        told += launch.readAllStandardError();
        return told.contains("Ostrel Video Downloader is already open for this account.");
    }, 10000)) << told.constData();
    // The alert waits for the user; SIGTERM ends it as it would any program.
    launch.terminate();
    EXPECT_TRUE(launch.waitForFinished(10000));
    EXPECT_NE(launch.exitStatus() == QProcess::NormalExit ? launch.exitCode() : -1, 0);
    EXPECT_EQ(running.state(), QProcess::Running);
    running.terminate();
    EXPECT_TRUE(running.waitForFinished(10000));
}

// No window manager: the program's own placing is all there is. The window is larger than this
// screen (its minimum alone is taller): its title and menus stay on it.
TEST(OnX11, OnAScreenSmallerThanTheWindowItsTopStaysOnTheScreen)
{
    XServer x;
    if (!x.start(QStringLiteral("1024x600x24")))
        GTEST_SKIP() << "Xvfb could not start";
    TempDir home;
    QProcess program;
    ASSERT_TRUE(startAloneOn(program, home, x.display()));
    const xcb_window_t window = x.windowMappedBy(program.processId(), 10000);
    ASSERT_NE(window, xcb_window_t(XCB_WINDOW_NONE));
    const QRect place = x.placeOf(window);
    EXPECT_EQ(place.topLeft(), QPoint(0, 0)) << place.x() << "," << place.y();
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
}

// Log out ends the session's X server, and Qt then ends the process itself: the history is
// still saved on the way out.
TEST(OnX11, TheDisplayGoingAwayEndsTheRunThroughTheLastSave)
{
    XServer x;
    if (!x.start())
        GTEST_SKIP() << "Xvfb could not start";
    TempDir home;
    writeStartedHistory(home, {finishedItem(QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ"),
                                            QStringLiteral("A finished video"))});
    QProcess program;
    ASSERT_TRUE(startAloneOn(program, home, x.display()));
    // Replaced behind the program's back: only a save on the way out puts its history back.
    home.write(kHistory, "marker");

    x.kill();
    ASSERT_TRUE(program.waitForFinished(20000)) << "the program did not end";
    const QByteArray saved = testsupport::readAll(home.file(kHistory));
    EXPECT_NE(saved, "marker") << "nothing was saved on the way out";
    EXPECT_TRUE(saved.contains("A finished video"));
}

// A paste into the link field while the program that holds the clipboard hangs: the wait for
// it ends, and the program goes on.
TEST(OnX11, APasteFromAClipboardWhoseOwnerHangsLeavesTheProgramRunning)
{
    XServer x;
    if (!x.start())
        GTEST_SKIP() << "Xvfb could not start";
    TempDir home;
    writeStartedHistory(home);
    QProcess program;
    ASSERT_TRUE(startAloneOn(program, home, x.display()));
    const xcb_window_t window = x.windowMappedBy(program.processId(), 10000);
    ASSERT_NE(window, xcb_window_t(XCB_WINDOW_NONE));
    ASSERT_TRUE(x.ownSilently("CLIPBOARD"));
    // A click into the link field (below the menu bar, the header and the composer's first
    // row), then the paste.
    QProcess input;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("DISPLAY"), x.display());
    input.setProcessEnvironment(e);
    input.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                            QString::number(window), QStringLiteral("290"), QStringLiteral("189"),
                                            QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("sleep"),
                                            QStringLiteral("0.3"), QStringLiteral("key"), QStringLiteral("ctrl+v")});
    ASSERT_TRUE(input.waitForFinished(10000));
    ASSERT_EQ(input.exitCode(), 0) << input.readAllStandardError().constData();
    // Qt gives up on the owner after five seconds; the program must outlive that.
    EXPECT_FALSE(program.waitForFinished(9000)) << "the program ended: " << program.exitStatus();
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
}
