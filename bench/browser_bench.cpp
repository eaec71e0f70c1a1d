// The built-in browser's first page: the time from the first click on a service tile (which
// loads the web engine module and starts the engine) to the page shown and loaded, the memory after it, the memory
// once `home()` has dropped the page, and the time of a second page in the same run. Pages come
// from a loopback HTTPS server, as in the end-to-end tests (root only: it listens at port 443).
// Each round is a process of its own, since a process starts the engine once, with the server
// in a process of its own beside it.
//
//   browser_bench [--rounds N] [--modes x11,offscreen] [--display :N] [--quick]
//
// --quick (also taken from the smoke run's --benchmark_min_time) makes one round off screen.
#include "../tests/browser/view/TestServer.h"
#include "browser/view/EngineLoader.h"
#include "browser/view/ServiceBrowser.h"
#include "browser/view/ServiceTile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

qint64 statusField(const QString& file, const QByteArray& name)
{
    for (const QByteArray& line : [&] {
             QFile in(file);
             return in.open(QIODevice::ReadOnly) ? in.readAll().split('\n') : QList<QByteArray>();
         }())
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// This process and every process below it (the engine's helpers), in KiB.
qint64 treeRss()
{
    std::map<qint64, qint64> parent;
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number)
            parent[pid] = statusField(u"/proc/%1/status"_s.arg(pid), "PPid");
    }
    const qint64 self = QCoreApplication::applicationPid();
    qint64 total = 0;
    for (const auto& [pid, up] : parent) {
        qint64 walk = pid;
        while (walk > 1 && walk != self)
            walk = parent.count(walk) ? parent[walk] : 0;
        if (walk == self)
            total += statusField(u"/proc/%1/status"_s.arg(pid), "VmRSS");
    }
    return total;
}

// The pages, from a process of their own as a real server would be: a server on the engine's
// own main thread answers only when that thread gets round to it, which the program never waits for.
int serve()
{
    TestServer server;
    if (!server.start()) {
        std::printf("skip %s\n", server.error().toUtf8().constData());
        std::fflush(stdout);
        return 0;
    }
    const QByteArray page = "<html><head><title>v</title></head><body><h1>A public video</h1>"
                            "<p>Some text to lay out and draw.</p></body></html>";
    // The start page a tile opens. `--serve --log` prints when each request came, for timing
    // the program itself against the same server: the engine asks for the icon once a page
    // has loaded.
    for (const QString& path : {u"www.youtube.com/"_s, u"www.youtube.com/favicon.ico"_s})
        server.route(path, [page, log = QCoreApplication::arguments().contains(u"--log"_s)](const TestServer::Request& request) {
            if (log)
                std::fprintf(stderr, "request %lld %s\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()),
                             request.path.constData());
            TestServer::Reply reply;
            if (request.path.startsWith("/favicon"))
                reply.status = 404;
            else
                reply.body = page;
            return reply;
        });
    std::printf("flags %s\n", server.chromiumFlags().constData());
    std::fflush(stdout);
    // Until the bench closes the pipe.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, QCoreApplication::instance(), &QCoreApplication::quit);
    return QCoreApplication::exec();
}

int child()
{
    ServiceBrowser browser({}, [](BrowserPage::Delegate& delegate) -> std::unique_ptr<BrowserPage> {
        BrowserEngine* engine = engineloader::engine(QStringLiteral(OSTREL_WEBENGINE_MODULE));
        if (!engine)
            return nullptr;
        return engine->makePage(delegate);
    });
    browser.resize(1016, 430);
    browser.show();
    QTest::qWait(300);
    const qint64 before = statusField(u"/proc/self/status"_s, "VmRSS");

    BrowserSession& session = browser.session();
    // Milliseconds from a click on the first tile, as a user starts the browser, to its start
    // page shown and loaded; -1 when none came. The event loop waits for the session's signal as the
    // program's does: a loop that polls and sleeps between turns (QTest::qWaitFor) holds up every
    // task of the engine's main thread by up to its sleep, and a page load is hundreds of them.
    const auto openPage = [&browser, &session] {
        const auto shown = [&session] { return session.current().has_value() && !session.busy(); };
        QEventLoop loop;
        for (auto signal : {&BrowserSession::currentChanged, &BrowserSession::busyChanged})
            QObject::connect(&session, signal, &loop, [&] {
                if (shown())
                    loop.quit();
            });
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(browser.tiles().at(0), Qt::LeftButton);
        bound.start(30000);
        if (!shown())
            loop.exec();
        return shown() ? clock.elapsed() : -1;
    };
    const qint64 first = openPage();
    QTest::qWait(1000);
    const qint64 afterFirst = statusField(u"/proc/self/status"_s, "VmRSS");
    const qint64 afterFirstTree = treeRss();
    const qint64 threads = statusField(u"/proc/self/status"_s, "Threads");

    session.home();
    QTest::qWait(2000);
    const qint64 afterHome = statusField(u"/proc/self/status"_s, "VmRSS");
    const qint64 afterHomeTree = treeRss();

    const qint64 second = openPage();
    session.home();
    if (first < 0 || second < 0) {
        std::printf("fail no page\n");
        return 1;
    }
    std::printf("figures %lld %lld %lld %lld %lld %lld %lld %lld\n", static_cast<long long>(first),
                static_cast<long long>(second), static_cast<long long>(before), static_cast<long long>(afterFirst),
                static_cast<long long>(afterFirstTree), static_cast<long long>(afterHome),
                static_cast<long long>(afterHomeTree), static_cast<long long>(threads));
    std::fflush(stdout);
    return 0;
}

qint64 median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (arguments.contains(u"--child"_s)) {
        QApplication application(argc, argv);
        return child();
    }
    if (arguments.contains(u"--serve"_s)) {
        QCoreApplication application(argc, argv);
        return serve();
    }

    QCoreApplication application(argc, argv);
    int rounds = 5;
    QStringList modes{u"x11"_s, u"offscreen"_s};
    QString display = qEnvironmentVariable("DISPLAY");
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == u"--rounds"_s && i + 1 < arguments.size())
            rounds = arguments[++i].toInt();
        else if (arguments[i] == u"--modes"_s && i + 1 < arguments.size())
            modes = arguments[++i].split(u',');
        else if (arguments[i] == u"--display"_s && i + 1 < arguments.size())
            display = arguments[++i];
        else if (arguments[i] == u"--quick"_s || arguments[i].startsWith(u"--benchmark_min_time"_s)) {
            rounds = 1;
            modes = {u"offscreen"_s};
        }
    }

    std::unique_ptr<QProcess> xvfb;
    if (modes.contains(u"x11"_s) && display.isEmpty()) {
        xvfb = std::make_unique<QProcess>();
        xvfb->start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1400x900x24"_s, u"-nolisten"_s, u"tcp"_s});
        if (xvfb->waitForReadyRead(10000))
            display = u":"_s + QString::fromLatin1(xvfb->readAllStandardOutput().trimmed());
    }

    std::printf("%-10s %8s %8s %10s %10s %12s %10s %12s %8s\n", "mode", "first", "second", "RSS start",
                "RSS page", "tree page", "RSS home", "tree home", "threads");
    for (const QString& mode : modes) {
        std::vector<std::vector<qint64>> columns(8);
        for (int round = 0; round < rounds; ++round) {
            QProcess server;
            server.setStandardErrorFile(QProcess::nullDevice());
            server.start(QCoreApplication::applicationFilePath(), {u"--serve"_s});
            QByteArray announced;
            while (!announced.contains('\n') && server.waitForReadyRead(20000))
                announced += server.readAllStandardOutput();
            if (announced.startsWith("skip")) {
                std::printf("%s", announced.constData());
                return 0;
            }
            if (!announced.startsWith("flags ")) {
                std::printf("%-10s round %d: the server did not start\n", mode.toUtf8().constData(), round);
                continue;
            }
            QProcess process;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"QTWEBENGINE_CHROMIUM_FLAGS"_s,
                               QString::fromLatin1(announced.mid(6, announced.indexOf('\n') - 6)));
            environment.insert(u"HOME"_s, QDir::tempPath() + u"/ostrel-browser-bench"_s);
            if (mode == u"x11"_s) {
                environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
                environment.insert(u"DISPLAY"_s, display);
            } else {
                environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
            }
            process.setProcessEnvironment(environment);
            process.setStandardErrorFile(QProcess::nullDevice());
            process.start(QCoreApplication::applicationFilePath(), {u"--child"_s});
            process.waitForFinished(120000);
            server.closeWriteChannel();
            if (!server.waitForFinished(5000)) {
                server.kill();
                server.waitForFinished(5000);
            }
            const QByteArray out = process.readAllStandardOutput();
            if (out.startsWith("skip")) {
                std::printf("%s", out.constData());
                return 0;
            }
            const qsizetype at = out.indexOf("figures ");
            if (at < 0) {
                std::printf("%-10s round %d failed: %s\n", mode.toUtf8().constData(), round, out.constData());
                continue;
            }
            const QList<QByteArray> values = out.mid(at + 8).trimmed().split(' ');
            for (int c = 0; c < 8 && c < values.size(); ++c)
                columns[c].push_back(values[c].toLongLong());
        }
        std::printf("%-10s %6lldms %6lldms %7lldMiB %7lldMiB %9lldMiB %7lldMiB %9lldMiB %8lld\n",
                    mode.toUtf8().constData(), static_cast<long long>(median(columns[0])),
                    static_cast<long long>(median(columns[1])), static_cast<long long>(median(columns[2]) / 1024),
                    static_cast<long long>(median(columns[3]) / 1024), static_cast<long long>(median(columns[4]) / 1024),
                    static_cast<long long>(median(columns[5]) / 1024), static_cast<long long>(median(columns[6]) / 1024),
                    static_cast<long long>(median(columns[7])));
    }
    if (xvfb) {
        xvfb->terminate();
        xvfb->waitForFinished(5000);
    }
    return 0;
}
