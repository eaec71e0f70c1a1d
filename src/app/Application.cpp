#include "Application.h"

#include "Assembly.h"
#include "OstrelVideoDownloaderApp.h"
#include "SingleInstance.h"

#include "platform/ChildRecord.h"
#include "platform/DBusNotifier.h"
#include "platform/LogindInhibitor.h"
#include "subscriptions/SubscriptionMonitor.h"
#include "ui/OstrelMark.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QTimer>
#include <cstdio>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT (log out, shutdown, Ctrl-C) end the run through the job store's
// shutdown, so busy jobs are saved as interrupted instead of being lost.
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
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);

    SingleInstance instance;
    if (!instance.claim())
        return 0;
    // What a run that ended without stopping its children (a crash, SIGKILL) left behind is
    // ended before anything new starts; from here on this run's children are recorded.
    platform::ChildRecord::open(QFileInfo(OstrelVideoDownloaderApp::defaultHistoryFile())
                                    .dir()
                                    .filePath(QStringLiteral("running-children")));

    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(theme::darkPalette());
    // Window managers that do not look the desktop entry up still show the logo.
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(OstrelMark::image())));

    OstrelVideoDownloaderApp::Environment environment;
    environment.library.inhibitor = std::make_shared<platform::LogindInhibitor>();
    environment.window.monitor = &SubscriptionMonitor::shared();
    environment.window.views = assembly::makeViews();
    OstrelVideoDownloaderApp delegate(std::move(environment));
    QObject::connect(&instance, &SingleInstance::reopen, &delegate, &OstrelVideoDownloaderApp::reopen);
    watchTerminationSignals(delegate);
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
    // However the loop ended, the job store is shut down exactly once.
    delegate.forceTerminate();
    return status == 0 ? 0 : status;
}
