#include "Application.h"

#include "Assembly.h"
#include "OstrelVideoDownloaderApp.h"
#include "SingleInstance.h"

#include "platform/ApplicationBus.h"
#include "platform/ChildRecord.h"
#include "platform/DataFolderLock.h"
#include "platform/DBusNotifier.h"
#include "platform/LogindInhibitor.h"
#include "subscriptions/SubscriptionMonitor.h"
#include "ui/AppStyle.h"
#include "ui/FontWarmup.h"
#include "ui/OstrelMark.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QWindow>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <dlfcn.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP (log out, shutdown, Ctrl-C, the terminal it was started from
// closing) end the run through the library's shutdown, so busy jobs are saved as interrupted
// instead of being lost. A hangup the launch ignores (nohup) stays ignored.
void watchTerminationSignals(OstrelVideoDownloaderApp& delegate)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &delegate);
    QObject::connect(notifier, &QSocketNotifier::activated, &delegate, [&delegate, notifier] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        notifier->setEnabled(false);
        delegate.forceTerminate();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    struct sigaction hangup {};
    if (::sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN)
        ::sigaction(SIGHUP, &action, nullptr);
}

// The display going away (the X server or the compositor ending with the session, or failing)
// makes Qt end the process with exit() from the event loop, past every way out of the run.
// The run still ends through the library's last save; only on the event loop's own thread,
// whose state the rest of the program is.
OstrelVideoDownloaderApp* runningDelegate = nullptr;
Qt::HANDLE eventLoopThread = nullptr;

void endRunAtExit()
{
    if (runningDelegate && QThread::currentThreadId() == eventLoopThread)
        runningDelegate->forceTerminate();
}

class EndedAtExit {
public:
    explicit EndedAtExit(OstrelVideoDownloaderApp& delegate)
    {
        static const bool registered = std::atexit(endRunAtExit) == 0;
        if (!registered)
            return;
        eventLoopThread = QThread::currentThreadId();
        runningDelegate = &delegate;
    }
    ~EndedAtExit() { runningDelegate = nullptr; }
    EndedAtExit(const EndedAtExit&) = delete;
    EndedAtExit& operator=(const EndedAtExit&) = delete;
};

// The status of a launch that found the program open for this account and could not hand
// over to it.
constexpr int kAlreadyOpen = 1;

// How long a launch that finds the lock held keeps trying to reach the copy holding it.
constexpr qint64 kReachWaitMs = 3000;

// The program's own look, whatever the desktop's theme.
void takeOnTheLook()
{
    QApplication::setStyle(new AppStyle);
    QApplication::setPalette(theme::darkPalette());
}

// Another copy works on this account's history and could not be reached: the user hears
// why nothing opens, and nothing here was changed. Also on standard error, for a launch
// from a terminal or without a display.
void tellAlreadyOpen()
{
    const QString text = QStringLiteral("Ostrel Video Downloader is already open for this account.");
    const QString informative = QStringLiteral(
        "Another copy is using your downloads and history, perhaps in another session on this "
        "computer. Switch to that copy, or quit it and open Ostrel Video Downloader again.");
    std::fprintf(stderr, "%s\n%s\n", qPrintable(text), qPrintable(informative));
    std::fflush(stderr);
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    // In the program's own look, which the copy has not taken on yet.
    takeOnTheLook();
    QMessageBox alert;
    alert.setIcon(QMessageBox::Warning);
    alert.setWindowTitle(QStringLiteral("Ostrel Video Downloader"));
    alert.setTextFormat(Qt::PlainText);
    alert.setText(text);
    alert.setInformativeText(informative);
    alert.setStandardButtons(QMessageBox::Ok);
    alert.exec();
}

// The X11 side of a launch handed over to us (the startup-notification and EWMH rules): the
// window carries the launch's startup id, is activated with the launch's own time, so a
// window manager that prevents focus stealing still raises it, and the launcher is told the
// launch is complete (its busy cursor ends). Qt does this only for the first window it maps.
// libxcb is reached only where the X11 platform has loaded it; nothing new is mapped.
void endLaunchOnX11(QWindow* window, const QByteArray& startupId)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    void* library = connection ? ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD) : nullptr;
    if (!library || !window)
        return;
    const auto resolve = [library](const char* name) { return ::dlsym(library, name); };
    const auto internAtom = reinterpret_cast<decltype(&xcb_intern_atom)>(resolve("xcb_intern_atom"));
    const auto internReply = reinterpret_cast<decltype(&xcb_intern_atom_reply)>(resolve("xcb_intern_atom_reply"));
    const auto changeProperty = reinterpret_cast<decltype(&xcb_change_property)>(resolve("xcb_change_property"));
    const auto sendEvent = reinterpret_cast<decltype(&xcb_send_event)>(resolve("xcb_send_event"));
    const auto getSetup = reinterpret_cast<decltype(&xcb_get_setup)>(resolve("xcb_get_setup"));
    const auto roots = reinterpret_cast<decltype(&xcb_setup_roots_iterator)>(resolve("xcb_setup_roots_iterator"));
    const auto flush = reinterpret_cast<decltype(&xcb_flush)>(resolve("xcb_flush"));
    if (!internAtom || !internReply || !changeProperty || !sendEvent || !getSetup || !roots || !flush) {
        ::dlclose(library);
        return;
    }
    const auto atom = [&](const char* name) {
        xcb_intern_atom_reply_t* reply = internReply(
            connection, internAtom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    const auto windowId = xcb_window_t(window->winId());
    const xcb_window_t root = roots(getSetup(connection)).data->root;
    changeProperty(connection, XCB_PROP_MODE_REPLACE, windowId, atom("_NET_STARTUP_ID"), atom("UTF8_STRING"), 8,
                   uint32_t(startupId.size()), startupId.constData());
    // The id ends in "_TIME<timestamp>" when the launcher knew the user's action time.
    uint32_t time = XCB_CURRENT_TIME;
    const qsizetype at = startupId.lastIndexOf("_TIME");
    if (at >= 0) {
        bool ok = false;
        const uint value = startupId.mid(at + 5).toUInt(&ok);
        if (ok)
            time = value;
    }
    xcb_client_message_event_t activate {};
    activate.response_type = XCB_CLIENT_MESSAGE;
    activate.format = 32;
    activate.window = windowId;
    activate.type = atom("_NET_ACTIVE_WINDOW");
    activate.data.data32[0] = 1; // asked by an application
    activate.data.data32[1] = time;
    sendEvent(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
              reinterpret_cast<const char*>(&activate));
    // "remove: ID=<id>" in 20-byte pieces, its closing NUL included; the id is quoted with
    // its quotes and backslashes escaped.
    QByteArray quoted = "\"";
    for (const char c : startupId) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    const QByteArray message = "remove: ID=" + quoted;
    const qsizetype length = message.size() + 1;
    xcb_client_message_event_t piece {};
    piece.response_type = XCB_CLIENT_MESSAGE;
    piece.format = 8;
    piece.window = windowId;
    piece.type = atom("_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom("_NET_STARTUP_INFO");
    for (qsizetype sent = 0; sent < length; sent += 20) {
        std::memset(piece.data.data8, 0, 20);
        std::memcpy(piece.data.data8, message.constData() + sent, size_t(std::min<qsizetype>(20, length - sent)));
        sendEvent(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&piece));
        piece.type = more;
    }
    flush(connection);
    ::dlclose(library);
}

// A later launch handed over through the session bus: its activation token goes where the
// Wayland platform looks for one, the window is shown (with any sheet it holds), and on X11
// the launch's startup id ends the launch and raises the window.
void activateFromLaunch(OstrelVideoDownloaderApp& delegate, const QVariantMap& platformData)
{
    const QByteArray token = platformData.value(QStringLiteral("activation-token")).toString().toUtf8();
    const QByteArray startupId = platformData.value(QStringLiteral("desktop-startup-id")).toString().toUtf8();
    if (!token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", token);
    delegate.reopen();
    if (!startupId.isEmpty() && delegate.window())
        endLaunchOnX11(delegate.window()->windowHandle(), startupId);
    if (!qEnvironmentVariableIsEmpty("OSTREL_STARTUP_PROBE")) {
        const bool shown = delegate.window() && delegate.window()->isVisible();
        std::fprintf(stdout, "activated desktop-startup-id=%s activation-token=%s %s\n",
                     startupId.constData(), token.constData(), shown ? "shown" : "not shown");
        std::fflush(stdout);
    }
}

} // namespace

int runApplication(int argc, char** argv,
                   const std::function<void(OstrelVideoDownloaderApp&)>& launched)
{
    QApplication::setApplicationName(QStringLiteral("Ostrel Video Downloader"));
    // The same name for the organisation, so the window frame and whatever Qt keeps per
    // application land in "Ostrel Video Downloader" folders, beside the history file.
    QApplication::setOrganizationName(QStringLiteral("Ostrel Video Downloader"));
    QApplication::setDesktopFileName(QStringLiteral("net.ostrelvideodownloader"));
    // Read before the application object exists: the X11 and Wayland platforms take these
    // variables out of the environment when they start.
    const QVariantMap launch = platform::ApplicationBus::launchPlatformData();
    // One copy works on one account's data: whichever holds the lock beside the history. A
    // launch that finds it held hands over to that copy, on the session bus or else on the
    // local socket, and otherwise says so and ends without touching anything. The lock is
    // taken first, so only the copy that will open a window reads fontconfig's configuration
    // ahead, beside the application object's construction: the longest part of readying the
    // fonts, which a copy that hands over would read for nothing while the other one waits.
    const QString historyFile = OstrelVideoDownloaderApp::defaultHistoryFile();
    platform::DataFolderLock dataLock(platform::DataFolderLock::besideHistory(historyFile));
    platform::DataFolderLock::State lock = dataLock.take();
    std::optional<FontWarmup::Configuration> fontConfiguration;
    if (lock == platform::DataFolderLock::State::ours)
        fontConfiguration.emplace();
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);

    SingleInstance instance;
    if (lock != platform::DataFolderLock::State::ours) {
        const auto handOver = [&] { return platform::ApplicationBus::activateRunning(launch) || instance.handOver(); };
        bool handedOver = handOver();
        // A copy launched a moment earlier holds the lock before it can be reached, and one
        // that is quitting still holds it: a while passes before either is sure. The lock
        // let go makes this the copy that opens the window.
        QElapsedTimer waited;
        waited.start();
        while (!handedOver && lock == platform::DataFolderLock::State::taken && waited.elapsed() < kReachWaitMs) {
            QThread::msleep(50);
            lock = dataLock.take();
            if (lock != platform::DataFolderLock::State::ours)
                handedOver = handOver();
        }
        if (handedOver)
            return 0;
        if (lock == platform::DataFolderLock::State::taken) {
            tellAlreadyOpen();
            return kAlreadyOpen;
        }
        // Without a lock file of its own (a data folder that cannot be written) and nobody
        // to hand over to, the copy runs on its own, as it always could.
    }
    // From here on this copy opens its window. Its fonts are readied beside the rest of the
    // start; the warm-up ends before the application object does.
    const FontWarmup fonts(fontConfiguration ? &*fontConfiguration : nullptr);
    // Reachable for later launches both ways: a launch may come without the session bus.
    platform::ApplicationBus bus;
    bus.claim();
    instance.listen();
    // What a run that ended without stopping its children (a crash, SIGKILL) left behind is
    // ended before anything new starts; from here on this run's children are recorded. Only
    // the holder of the lock does this: a group recorded there belongs to a copy that is gone.
    if (lock == platform::DataFolderLock::State::ours)
        platform::childrecord::open(QFileInfo(historyFile).dir().filePath(QStringLiteral("running-children")));

    takeOnTheLook();
    // Window managers that do not look the desktop entry up still show the logo, from the
    // small copies: the whole picture would be decoded, and sent to the X server, at start.
    QApplication::setWindowIcon(OstrelMark::icon());

    OstrelVideoDownloaderApp::Environment environment;
    environment.library.inhibitor = std::make_shared<platform::LogindInhibitor>();
    environment.window.monitor = &SubscriptionMonitor::shared();
    environment.window.views = assembly::makeViews();
    if (fontConfiguration)
        environment.beforeText = [&fontConfiguration] { fontConfiguration->wait(); };
    OstrelVideoDownloaderApp delegate(std::move(environment));
    QObject::connect(&instance, &SingleInstance::reopen, &delegate, &OstrelVideoDownloaderApp::reopen);
    QObject::connect(&bus, &platform::ApplicationBus::activated, &delegate,
                     [&delegate](const QVariantMap& platformData) { activateFromLaunch(delegate, platformData); });
    watchTerminationSignals(delegate);
    const EndedAtExit endedAtExit(delegate);
    // Notifications are posted only when the installed application runs. Whether a server
    // answers is asked when one is due, so a server that starts after the program is used.
    platform::DBusNotifier::requestDesktopApplication(&delegate, [&delegate](bool yes) {
        if (yes && delegate.model())
            delegate.model()->setNotifier(std::make_shared<platform::DBusNotifier>());
    });
    delegate.finishLaunching();
    if (launched)
        launched(delegate);
    // The start-up benchmark measures process start to a shown window, then ends the run;
    // with "stay" the run goes on, so the benchmark can watch the program idle.
    const QByteArray probe = qgetenv("OSTREL_STARTUP_PROBE");
    if (!probe.isEmpty()) {
        QTimer::singleShot(0, &delegate, [&delegate, probe] {
            const bool shown = delegate.window() && delegate.window()->isVisible();
            std::fputs(shown ? "shown\n" : "not shown\n", stdout);
            std::fflush(stdout);
            if (probe != "stay")
                delegate.forceTerminate();
        });
    }
    const int status = application.exec();
    // However the loop ended, the library is shut down exactly once.
    delegate.forceTerminate();
    return status == 0 ? 0 : status;
}
