// The download list with 10,000 history entries: how long it takes to build and lay out, to
// apply a search, and how much of the main thread 100 progress events a second across 8
// running jobs cost while the list is on screen.

#include "library/HistoryFile.h"
#include "engine/RealParts.h"
#include "library/Library.h"
#include "library/view/DownloadList.h"
#include "library/view/DownloadListModel.h"
#include "library/view/DownloadListFilter.h"
#include "library/view/DownloadListView.h"
#include "support/IdleTransfer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

namespace {

constexpr int historySize = 10000;
constexpr int runningJobs = 8;

double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<Library> library;
    QList<QUuid> running;

    Fixture()
    {
        static const char* const words[] = {"Sunrise", "timelapse", "Concert", "lecture", "clip", "Podcast",
                                            "review", "Trailer", "live", "tutorial", "episode", "highlights"};
        Library::Session session;
        session.preferences.parallel = runningJobs;
        session.items.reserve(historySize);
        for (int i = 0; i < historySize; ++i) {
            Item item;
            item.id = QUuid::createUuid();
            item.link = QStringLiteral("https://www.youtube.com/watch?v=h%1").arg(i, 10, 10, QLatin1Char('0'));
            item.title = QStringLiteral("%1 %2 %3").arg(words[i % 12], words[(i / 12) % 12]).arg(i);
            item.subscribed = false;
            switch (i % 10) {
            case 0:
                item.phase = Phase::failed;
                item.detail = QStringLiteral("ERROR: this video is unavailable in your country. Check the link or "
                                             "try a different quality.");
                break;
            case 1:
                item.phase = Phase::stopped;
                item.detail = QStringLiteral("Stopped · Retry to continue");
                break;
            default:
                item.phase = Phase::saved;
                item.detail = QStringLiteral("Saved");
                item.count = 1;
                item.lastFile = QStringLiteral("/nowhere/%1.mp4").arg(i);
                item.artist = QStringLiteral("Channel %1").arg(i % 97);
                item.facts = MediaFacts{QStringLiteral("3:2%1 · 41.%2 MB · MP4 · 1080p 30 fps").arg(i % 10).arg(i % 7)};
                break;
            }
            session.items.append(item);
        }
        const QString file = dir.filePath(QStringLiteral("history.json"));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(historyfile::encode(session));
        out.close();

        Library::Environment environment;
        environment.make = testsupport::idleFactory();
        environment.probe = engine::mediaProbe({dir.path()});
        library = std::make_unique<Library>(file, environment);
        TransferOptions options;
        options.directory = dir.filePath(QStringLiteral("Saved"));
        for (int i = 0; i < runningJobs; ++i) {
            library->enqueue(QStringLiteral("https://www.youtube.com/watch?v=run%1").arg(i, 8, 10, QLatin1Char('0')),
                             options, false);
            running.append(library->items().first().id);
        }
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

std::unique_ptr<DownloadList> makeList()
{
    ViewContext context;
    context.library = fixture().library.get();
    auto list = std::make_unique<DownloadList>(context, ListHooks{});
    list->resize(1000, 560);
    list->show();
    return list;
}

// Lays the rows out and paints the visible ones now, as the first frame on screen would.
void settle(DownloadList& list)
{
    DownloadListView* view = list.view();
    const int rows = view->model()->rowCount();
    if (rows > 0)
        benchmark::DoNotOptimize(view->visualRect(view->model()->index(rows - 1, 0)));
    view->viewport()->repaint();
}

void BM_BuildList(benchmark::State& state)
{
    fixture();
    for (auto _ : state) {
        auto list = makeList();
        settle(*list);
        state.PauseTiming();
        list.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["items"] = fixture().library->items().size();
}
BENCHMARK(BM_BuildList)->Unit(benchmark::kMillisecond);

void BM_SearchFilter(benchmark::State& state)
{
    auto list = makeList();
    settle(*list);
    list->setSearching(true);
    const QStringList texts = {QStringLiteral("time"), QStringLiteral("timelapse 4"), QStringLiteral("channel 1"),
                               QStringLiteral("")};
    int next = 0;
    for (auto _ : state) {
        list->setSearch(texts.at(next++ % texts.size()));
        settle(*list);
    }
    state.counters["rows_last"] = double(list->rows().size());
}
BENCHMARK(BM_SearchFilter)->Unit(benchmark::kMillisecond);

void BM_SearchFilterRowsOnly(benchmark::State& state)
{
    // The filter without a view: the item model and the rows over it.
    DownloadListModel model(fixture().library.get());
    DownloadListFilter rows(&model);
    const QStringList texts = {QStringLiteral("time"), QStringLiteral("timelapse 4"), QStringLiteral("channel 1"),
                               QStringLiteral("")};
    int next = 0;
    for (auto _ : state)
        rows.setSearch(texts.at(next++ % texts.size()));
}
BENCHMARK(BM_SearchFilterRowsOnly)->Unit(benchmark::kMillisecond);

void BM_NameSort(benchmark::State& state)
{
    auto list = makeList();
    settle(*list);
    for (auto _ : state) {
        list->setOrder(QStringLiteral("Name A–Z"));
        settle(*list);
        state.PauseTiming();
        list->setOrder(QStringLiteral("Queue order"));
        settle(*list);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NameSort)->Unit(benchmark::kMillisecond);

// 100 progress events a second spread over the 8 running jobs for two seconds of wall time;
// reports the main thread's CPU time as a share of one core. Argument 0: the running rows are
// on screen; 1: scrolled away; 2: no list, the Library alone.
void BM_ProgressCpuShare(benchmark::State& state)
{
    // Argument 2: no list at all, the Library's own share.
    std::unique_ptr<DownloadList> list;
    if (state.range(0) != 2) {
        list = makeList();
        settle(*list);
    }
    // Argument 1: scrolled to the end, so the running rows (at the top) are off screen.
    if (state.range(0) == 1) {
        QScrollBar* bar = list->view()->verticalScrollBar();
        bar->setValue(bar->maximum());
        settle(*list);
    }
    Library* library = fixture().library.get();
    const QList<QUuid> running = fixture().running;
    // The window's first expose paints it whole once the event loop runs; left to the idle
    // measurement below it would be subtracted from the progress cost. Each running job
    // reports once first, as it has long done in the steady state of a download: a row's
    // first progress value adds its bar, a one-time relayout of that row.
    for (const QUuid& id : running)
        library->receive(id, TransferEvent::progress(0.001, QStringLiteral("0.1%  ·  starting")));
    {
        QEventLoop warm;
        QTimer::singleShot(500, &warm, &QEventLoop::quit);
        warm.exec();
    }
    double share = 0;
    for (auto _ : state) {
        // The idle cost of the event loop over the same time, to subtract.
        QEventLoop idle;
        QTimer::singleShot(2000, &idle, &QEventLoop::quit);
        double start = threadSeconds();
        idle.exec();
        const double idleCpu = threadSeconds() - start;

        int sent = 0;
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            const QUuid& id = running.at(sent % running.size());
            const double fraction = double(sent % 100) / 100.0;
            library->receive(id, TransferEvent::progress(fraction, QStringLiteral("%1%  ·  2.4 MiB/s  ·  ETA 00:%2")
                                                                        .arg(fraction * 100, 0, 'f', 1)
                                                                        .arg(sent % 60, 2, 10, QLatin1Char('0'))));
            ++sent;
        });
        QEventLoop loop;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        QElapsedTimer wall;
        start = threadSeconds();
        wall.start();
        ticks.start(10);
        loop.exec();
        ticks.stop();
        const double busyCpu = threadSeconds() - start;
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        share = 100.0 * (busyCpu - idleCpu) / seconds;
        state.counters["events_per_s"] = sent / seconds;
        state.counters["cpu_share_pct"] = share;
        state.counters["cpu_share_pct_with_idle"] = 100.0 * busyCpu / seconds;
    }
}
BENCHMARK(BM_ProgressCpuShare)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
