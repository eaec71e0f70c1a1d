// Start-up against an empty Qt window. Starts the program with a history of 100 and of 10,000
// jobs, and beside it an empty Qt Widgets window built by this project, in interleaved rounds,
// under a real X server (Xvfb, started here when there is no display) and off screen. For each
// it reports the median time from starting the process to its first mapped window (off screen:
// to the window being shown) and, under X, to the first frame drawn in that window (the X
// server's DAMAGE extension reports it), the resident memory after a few seconds idle, the threads, the
// shared libraries mapped and the child processes, and each as a ratio to the empty window.
//
//   startup_bench [--rounds N] [--idle SECONDS] [--modes x11,offscreen] [--items 100,10000]
//                 [--display :N] [--program PATH] [--also PATH] [--empty PATH] [--libraries]
//                 [--bus] [--quick]
//
// --bus runs every start on a private session bus (a dbus-daemon started here), as on a
// desktop; without it the starts have no session bus.
//
// --display measures under that X server, which must be running; without it, under $DISPLAY.
// --also measures a second build of the program (an earlier one, say) in the same rounds, so
// the two are compared on one machine at one moment; its rows are marked with "*".
// --libraries also lists, per subject, the shared libraries it maps that the empty window does not.
// --quick (also taken from the smoke run's --benchmark_min_time) makes one short round off
// screen. Start-up must not load the web engine: a child process at the end is reported.
#include "library/HistoryFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <set>
#include <tuple>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Options {
    int rounds = 12;
    double idleSeconds = 3.0;
    QStringList modes{u"x11"_s, u"offscreen"_s};
    QList<int> items{100, 10000};
    QString display; // empty: $DISPLAY, else an Xvfb of our own
    bool libraries = false;
    QString program = QStringLiteral(OSTREL_PROGRAM);
    QString also;
    QString empty = QStringLiteral(OSTREL_EMPTY_WINDOW);
    bool bus = false;
};

// The private session bus of --bus; empty: none.
QString busAddress;

// 100 finished jobs; beyond that the rest wait, as after a few large batches (a saved file
// keeps at most 100 finished ones).
Library::Session history(int count)
{
    Library::Session session;
    session.preferences.tour = true;
    session.preferences.accepted = true;
    for (int i = 0; i < count; ++i) {
        Item item;
        item.id = QUuid::createUuid();
        if (i < 100) {
            item.link = u"https://www.youtube.com/watch?v=v%1"_s.arg(i, 10, 10, QLatin1Char('0'));
            item.title = u"A fairly ordinary finished video title number %1"_s.arg(i);
            item.phase = Phase::saved;
            item.detail = u"Saved"_s;
            item.lastFile = u"/nonexistent/video-%1.mp4"_s.arg(i);
            item.artist = u"Some Channel"_s;
            item.facts = MediaFacts{u"3:12 · 40.2 MB · MP4 · 1080p60"_s};
        } else {
            item.link = u"https://youtu.be/w%1"_s.arg(i, 10, 10, QLatin1Char('0'));
            item.title = item.link;
            item.phase = Phase::waiting;
            item.detail = u"In queue"_s;
        }
        item.count = 1;
        session.items.append(item);
    }
    return session;
}

// A private home with the given history; rewritten before every run, since the program saves
// its own (shorter) history when it ends.
struct Home {
    explicit Home(int items)
        : bytes(items ? historyfile::encode(history(items)) : QByteArray())
    {
        QDir().mkpath(dir.filePath(u"data/Ostrel Video Downloader"_s));
        QDir().mkpath(dir.filePath(u"run"_s));
        QFile::setPermissions(dir.filePath(u"run"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                           | QFileDevice::ExeOwner);
    }
    void reset() const
    {
        if (bytes.isEmpty())
            return;
        QFile file(dir.filePath(u"data/Ostrel Video Downloader/history.json"_s));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }
    QProcessEnvironment environment(const QString& mode, const QString& display) const
    {
        QProcessEnvironment e;
        e.insert(u"HOME"_s, dir.path());
        e.insert(u"XDG_DATA_HOME"_s, dir.filePath(u"data"_s));
        e.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s));
        e.insert(u"XDG_CACHE_HOME"_s, dir.filePath(u"cache"_s));
        e.insert(u"XDG_RUNTIME_DIR"_s, dir.filePath(u"run"_s));
        e.insert(u"TMPDIR"_s, dir.path());
        e.insert(u"PATH"_s, u"/usr/bin:/bin"_s);
        e.insert(u"OSTREL_STARTUP_PROBE"_s, u"stay"_s);
        if (!busAddress.isEmpty())
            e.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, busAddress);
        if (mode == u"x11"_s) {
            e.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
            e.insert(u"DISPLAY"_s, display);
        } else {
            e.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        }
        return e;
    }

    QTemporaryDir dir;
    QByteArray bytes;
};

// An X server to measure under: the given display, else $DISPLAY, else an Xvfb of our own.
class XServer {
public:
    ~XServer()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        if (m_xvfb) {
            m_xvfb->terminate();
            m_xvfb->waitForFinished(5000);
        }
    }

    bool open(const QString& requested)
    {
        m_name = requested.isEmpty() ? qEnvironmentVariable("DISPLAY") : requested;
        if (m_name.isEmpty()) {
            // Xvfb writes its display number to the given descriptor once it takes clients.
            m_xvfb = std::make_unique<QProcess>();
            const QStringList arguments{u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1400x900x24"_s,
                                        u"-nolisten"_s, u"tcp"_s};
            m_xvfb->setStandardInputFile(QProcess::nullDevice());
            m_xvfb->setStandardErrorFile(QProcess::nullDevice());
            m_xvfb->start(u"Xvfb"_s, arguments);
            QByteArray number;
            while (!number.contains('\n') && m_xvfb->waitForReadyRead(10000))
                number += m_xvfb->readAllStandardOutput();
            if (!number.contains('\n'))
                return false;
            m_name = u":"_s + QString::fromLatin1(number.trimmed());
        }
        m_connection = xcb_connect(m_name.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return false;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        // Every top-level window made and mapped on this server is reported to us.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        const char atom[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, sizeof atom - 1, atom), nullptr);
        if (reply) {
            m_pidAtom = reply->atom;
            free(reply);
        }
        // Drawing into a window is reported through DAMAGE, where the server has it.
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_connection, &xcb_damage_id);
        if (damage && damage->present) {
            free(xcb_damage_query_version_reply(m_connection, xcb_damage_query_version(m_connection, 1, 1), nullptr));
            m_damageNotify = uint8_t(damage->first_event + XCB_DAMAGE_NOTIFY);
        }
        xcb_flush(m_connection);
        return true;
    }

    QString name() const { return m_name; }

    // Drops what earlier runs left in the queue.
    void drain()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
            free(event);
        m_firstDrawn.clear();
    }

    // Waits for a top-level window of `pid` to be mapped, then for the first frame drawn in it
    // (for at most `frameTimeoutMs` more), and returns their times on `clock` in milliseconds:
    // none on a timeout, a frame of 0 where none was reported. Each window is watched for
    // drawing from its creation on, so a frame drawn at once after the map is not missed.
    std::optional<std::pair<double, double>> waitForWindow(qint64 pid, const QElapsedTimer& clock, int timeoutMs,
                                                           int frameTimeoutMs)
    {
        const auto now = [&clock] { return double(clock.nsecsElapsed()) / 1e6; };
        pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        xcb_window_t shown = 0;
        double mapMs = 0;
        while (clock.elapsed() < (shown ? mapMs + frameTimeoutMs : timeoutMs)) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const uint8_t type = event->response_type & 0x7f;
                if (type == XCB_CREATE_NOTIFY && m_damageNotify) {
                    const xcb_window_t window = reinterpret_cast<xcb_create_notify_event_t*>(event)->window;
                    xcb_damage_create(m_connection, xcb_generate_id(m_connection), window,
                                      XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                    xcb_flush(m_connection);
                } else if (type == XCB_MAP_NOTIFY && !shown) {
                    const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
                    if (ownerOf(window) == pid) {
                        shown = window;
                        mapMs = now();
                        if (!m_damageNotify) {
                            free(event);
                            return std::pair{mapMs, 0.0};
                        }
                    }
                } else if (m_damageNotify && type == m_damageNotify) {
                    const xcb_window_t window = reinterpret_cast<xcb_damage_notify_event_t*>(event)->drawable;
                    m_firstDrawn.emplace(window, now());
                }
                free(event);
                const auto drawn = shown ? m_firstDrawn.find(shown) : m_firstDrawn.end();
                if (drawn != m_firstDrawn.end())
                    return std::pair{mapMs, std::max(mapMs, drawn->second)};
            }
            ::poll(&descriptor, 1, 5);
        }
        if (shown)
            return std::pair{mapMs, 0.0};
        return std::nullopt;
    }

private:
    qint64 ownerOf(xcb_window_t window)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1),
            nullptr);
        qint64 pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
        free(reply);
        return pid;
    }

    QString m_name;
    std::unique_ptr<QProcess> m_xvfb;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
    // The DAMAGE extension's notify event; 0 without the extension.
    uint8_t m_damageNotify = 0;
    // When each window was first drawn in, in this run.
    std::map<xcb_window_t, double> m_firstDrawn;
};

struct Sample {
    double mapMs = 0;
    double frameMs = 0; // none where the X server does not report drawing, and off screen
    double rssMiB = 0;
    double threads = 0;
    double libraries = 0;
    double children = 0;
    std::set<QByteArray> libraryPaths;
};

QByteArray procFile(qint64 pid, const char* name)
{
    QFile file(u"/proc/%1/%2"_s.arg(pid).arg(QLatin1StringView(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

double statusField(const QByteArray& status, const QByteArray& key)
{
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble();
    }
    return 0;
}

std::set<QByteArray> sharedLibraries(qint64 pid)
{
    std::set<QByteArray> paths;
    for (const QByteArray& line : procFile(pid, "maps").split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QByteArray path = line.mid(slash);
        if (path.endsWith(".so") || path.contains(".so."))
            paths.insert(path);
    }
    return paths;
}

int children(qint64 pid)
{
    int count = 0;
    const QDir tasks(u"/proc/%1/task"_s.arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + u"/children"_s));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray list = file.readAll().simplified();
            count += list.isEmpty() ? 0 : int(list.split(' ').size());
        }
    }
    return count;
}

std::optional<Sample> runOnce(const QString& program, const Home& home, const QString& mode,
                              XServer* x, double idleSeconds)
{
    home.reset();
    if (x)
        x->drain();
    QProcess process;
    process.setProcessEnvironment(home.environment(mode, x ? x->name() : QString()));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    if (!process.waitForStarted(10000))
        return std::nullopt;

    bool up = false;
    Sample sample;
    if (x) {
        const auto times = x->waitForWindow(process.processId(), clock, 20000, 5000);
        up = times.has_value();
        if (times)
            std::tie(sample.mapMs, sample.frameMs) = *times;
    } else {
        QByteArray line;
        while (!line.contains('\n') && process.waitForReadyRead(20000))
            line += process.readAllStandardOutput();
        up = line.startsWith("shown");
        sample.mapMs = double(clock.nsecsElapsed()) / 1e6;
    }
    if (up) {
        QThread::usleep(static_cast<unsigned long>(idleSeconds * 1e6));
        const QByteArray status = procFile(process.processId(), "status");
        sample.rssMiB = statusField(status, "VmRSS:") / 1024.0;
        sample.threads = statusField(status, "Threads:");
        sample.libraryPaths = sharedLibraries(process.processId());
        sample.libraries = double(sample.libraryPaths.size());
        sample.children = children(process.processId());
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (!up)
        return std::nullopt;
    return sample;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

Options parse(const QStringList& arguments)
{
    Options options;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString argument = arguments.at(i);
        const auto next = [&] { return i + 1 < arguments.size() ? arguments.at(++i) : QString(); };
        if (argument == u"--rounds"_s) {
            options.rounds = std::max(1, next().toInt());
        } else if (argument == u"--idle"_s) {
            options.idleSeconds = next().toDouble();
        } else if (argument == u"--modes"_s) {
            options.modes = next().split(u',');
        } else if (argument == u"--items"_s) {
            options.items.clear();
            for (const QString& count : next().split(u','))
                options.items.append(count.toInt());
        } else if (argument == u"--display"_s) {
            options.display = next();
        } else if (argument == u"--libraries"_s) {
            options.libraries = true;
        } else if (argument == u"--also"_s) {
            options.also = next();
        } else if (argument == u"--program"_s) {
            options.program = next();
        } else if (argument == u"--empty"_s) {
            options.empty = next();
        } else if (argument == u"--bus"_s) {
            options.bus = true;
        } else if (argument == u"--quick"_s || argument.startsWith(u"--benchmark_min_time"_s)) {
            options.rounds = 1;
            options.idleSeconds = 0.2;
            options.modes = {u"offscreen"_s};
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const Options options = parse(QCoreApplication::arguments());

    QProcess busDaemon;
    if (options.bus) {
        busDaemon.setStandardInputFile(QProcess::nullDevice());
        busDaemon.setStandardErrorFile(QProcess::nullDevice());
        busDaemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--print-address=1"_s, u"--nofork"_s});
        QByteArray line;
        while (!line.contains('\n') && busDaemon.waitForReadyRead(10000))
            line += busDaemon.readAllStandardOutput();
        busAddress = QString::fromUtf8(line.trimmed());
        if (busAddress.isEmpty()) {
            std::fprintf(stderr, "no session bus to measure on\n");
            return 1;
        }
    }
    const auto endBus = qScopeGuard([&busDaemon] {
        if (busDaemon.state() != QProcess::NotRunning) {
            busDaemon.terminate();
            busDaemon.waitForFinished(5000);
        }
    });

    std::unique_ptr<XServer> x;
    if (options.modes.contains(u"x11"_s)) {
        x = std::make_unique<XServer>();
        if (!x->open(options.display)) {
            std::fprintf(stderr, "no X server to measure under%s\n",
                         qPrintable(x->name().isEmpty() ? QString() : u" at "_s + x->name()));
            return 1;
        }
    }

    struct Subject {
        QString name;
        QString program;
        int items;
        bool also = false;
    };
    std::vector<Subject> subjects{{u"empty window"_s, options.empty, 0}};
    for (int count : options.items)
        subjects.push_back({u"%1 items"_s.arg(count), options.program, count});
    if (!options.also.isEmpty()) {
        for (int count : options.items)
            subjects.push_back({u"%1 items *"_s.arg(count), options.also, count, true});
    }
    std::vector<std::unique_ptr<Home>> homes;
    for (const Subject& subject : subjects)
        homes.push_back(std::make_unique<Home>(subject.items));

    // Rounds interleave every mode and subject, so a busy moment of the machine is shared. Each
    // round starts one subject later: a start measured right after another program's measures
    // slower, and no subject may always be that one.
    std::map<std::pair<QString, size_t>, std::vector<Sample>> samples;
    int failures = 0;
    for (int round = 0; round < options.rounds; ++round) {
        for (const QString& mode : options.modes) {
            for (size_t turn = 0; turn < subjects.size(); ++turn) {
                const size_t s = (turn + size_t(round)) % subjects.size();
                const auto sample = runOnce(subjects[s].program, *homes[s], mode,
                                            mode == u"x11"_s ? x.get() : nullptr, options.idleSeconds);
                if (sample) {
                    samples[{mode, s}].push_back(*sample);
                } else {
                    ++failures;
                    std::fprintf(stderr, "round %d, %s, %s: no window\n", round + 1, qPrintable(mode),
                                 qPrintable(subjects[s].name));
                }
            }
        }
    }

    std::printf("%d rounds, %.1f s idle, medians%s%s\n", options.rounds, options.idleSeconds,
                x ? qPrintable(u"; X server "_s + x->name()) : "", options.bus ? "; private session bus" : "");
    std::printf("%-10s %-14s %9s %9s %9s %8s %6s %5s | %6s %7s %6s %6s %6s\n", "mode", "subject", "map_ms",
                "frame_ms", "rss_MiB", "threads", "libs", "kids", "map_x", "frame_x", "rss_x", "thr_x", "libs_x");
    for (const QString& mode : options.modes) {
        // A frame that was not reported is left out of its median.
        const auto get = [&](size_t s, double Sample::*field) {
            std::vector<double> values;
            for (const Sample& sample : samples[{mode, s}]) {
                if (field != &Sample::frameMs || sample.frameMs > 0)
                    values.push_back(sample.*field);
            }
            return median(values);
        };
        for (size_t s = 0; s < subjects.size(); ++s) {
            const auto ratio = [&](double Sample::*field) {
                const double base = get(0, field);
                return base > 0 ? get(s, field) / base : 0.0;
            };
            // Off screen, and where the server reports no drawing, the frame is "-".
            const auto frame = [](double value, const char* format) {
                return value > 0 ? QString::asprintf(format, value) : u"-"_s;
            };
            std::printf("%-10s %-14s %9.1f %9s %9.1f %8.0f %6.0f %5.0f | %6.2f %7s %6.2f %6.2f %6.2f\n",
                        qPrintable(mode), qPrintable(subjects[s].name), get(s, &Sample::mapMs),
                        qPrintable(frame(get(s, &Sample::frameMs), "%.1f")), get(s, &Sample::rssMiB),
                        get(s, &Sample::threads), get(s, &Sample::libraries), get(s, &Sample::children),
                        ratio(&Sample::mapMs), qPrintable(frame(ratio(&Sample::frameMs), "%.2f")),
                        ratio(&Sample::rssMiB), ratio(&Sample::threads), ratio(&Sample::libraries));
        }
        // The goal: 100 items within 2x of the empty window, the largest history within 1.5x
        // of the 100-item start; for each build measured.
        for (const bool also : {false, true}) {
            const char* mark = also ? " *" : "";
            const auto hundred = std::find_if(subjects.begin(), subjects.end(), [also](const Subject& subject) {
                return subject.items == 100 && subject.also == also;
            });
            if (hundred == subjects.end())
                continue;
            const size_t h = size_t(hundred - subjects.begin());
            const auto ratio = [&](size_t s, size_t base, double Sample::*field) {
                return get(s, field) / std::max(1e-9, get(base, field));
            };
            const auto frame = [&](size_t s, size_t base) {
                return get(base, &Sample::frameMs) > 0 ? QString::asprintf(", frame %.2f", ratio(s, base, &Sample::frameMs))
                                                       : QString();
            };
            std::printf("%-10s goal 100 items%s / empty <= 2.00: map %.2f%s, rss %.2f\n", qPrintable(mode), mark,
                        ratio(h, 0, &Sample::mapMs), qPrintable(frame(h, 0)), ratio(h, 0, &Sample::rssMiB));
            for (size_t s = 1; s < subjects.size(); ++s) {
                if (subjects[s].items > 100 && subjects[s].also == also)
                    std::printf("%-10s goal %d items%s / 100 items%s <= 1.50: map %.2f%s, rss %.2f\n",
                                qPrintable(mode), subjects[s].items, mark, mark, ratio(s, h, &Sample::mapMs),
                                qPrintable(frame(s, h)), ratio(s, h, &Sample::rssMiB));
            }
        }
    }
    if (options.libraries) {
        for (const QString& mode : options.modes) {
            const auto& base = samples[{mode, 0}];
            if (base.empty())
                continue;
            for (size_t s = 1; s < subjects.size(); ++s) {
                const auto& own = samples[{mode, s}];
                if (own.empty())
                    continue;
                std::vector<QByteArray> extra;
                std::set_difference(own.back().libraryPaths.begin(), own.back().libraryPaths.end(),
                                    base.back().libraryPaths.begin(), base.back().libraryPaths.end(),
                                    std::back_inserter(extra));
                std::printf("%-10s %-14s maps beyond the empty window:", qPrintable(mode),
                            qPrintable(subjects[s].name));
                for (const QByteArray& path : extra)
                    std::printf(" %s", path.mid(path.lastIndexOf('/') + 1).constData());
                std::printf("\n");
            }
        }
    }
    if (failures) {
        std::fprintf(stderr, "%d runs did not show a window\n", failures);
        return 1;
    }
    return 0;
}
