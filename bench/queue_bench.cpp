// The job queue under a long history: queuing a batch of links into a library that already
// holds 10,000 busy jobs and 100 finished ones with the skip rule on, and applying progress
// events of the running jobs. Prints the time per batch and per event.
#include "library/HistoryFile.h"
#include "library/Library.h"
#include "support/IdleTransfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Both benchmarks add this to the busy count when they check or report the library's size, so it
// must match the number of items longQueue writes to the history.
constexpr int finishedCount = 100;
constexpr int batchLimit = 1000;

// Members are destroyed in reverse order: the library goes first, while the transfers from its
// factory and the folder with its history file still exist. Keep library declared after both.
struct QueueSetup {
    QTemporaryDir dir;
    // Transfers that do nothing; the benchmark plays their events.
    testsupport::IdleTransfers transfers;
    std::unique_ptr<Library> library;
    TransferOptions options;
    // Carried across all links calls on one setup, so no link repeats: after 10,000 busy jobs, the
    // timed batch starts at b0000010000.
    int nextLink = 0;
};

TransferOptions skipping()
{
    TransferOptions options;
    options.directory = QStringLiteral("/home/someone/Videos/Ostrel Video Downloader");
    Tuning tuning;
    tuning.skip = true;
    options.setTune(tuning);
    return options;
}

QString links(QueueSetup& setup, int count)
{
    QStringList lines;
    for (int n = 0; n < count; ++n)
        lines.append(QStringLiteral("https://youtu.be/b%1").arg(setup.nextLink++, 10, 10, QLatin1Char('0')));
    return lines.join(QLatin1Char('\n'));
}

// 100 finished downloads (saved with these options, their files present) and `busy` waiting
// jobs, two of them running.
std::unique_ptr<QueueSetup> longQueue(int busy)
{
    auto setup = std::make_unique<QueueSetup>();
    setup->options = skipping();
    const QString file = setup->dir.filePath(QStringLiteral("history.json"));

    QList<Item> finished;
    for (int index = 0; index < finishedCount; ++index) {
        Item item;
        item.id = QUuid::createUuid();
        // These ids are 11 digits, while those made by links start with "b", so no queued link
        // names a finished video.
        item.link = QStringLiteral("https://www.youtube.com/watch?v=%1").arg(index, 11, 10, QLatin1Char('0'));
        item.title = QStringLiteral("A fairly ordinary video title number %1").arg(index);
        item.options = setup->options;
        item.phase = Phase::saved;
        item.detail = QStringLiteral("Saved");
        item.lastFile = setup->dir.filePath(QStringLiteral("Video %1.mp4").arg(index));
        QFile media(*item.lastFile);
        media.open(QIODevice::WriteOnly);
        media.write("media");
        item.count = 1;
        item.subscribed = false;
        finished.append(item);
    }
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(historyfile::encode({finished, setup->options, Preferences{}}));
    // out stays in scope until the function returns, so the explicit close is what flushes the
    // history to disk before Library is given the file.
    out.close();

    Library::Environment environment;
    environment.make = setup->transfers.factory();
    setup->library = std::make_unique<Library>(file, environment);
    setup->library->setPaused(true);
    // Goes in steps of batchLimit with the remainder last: busy = 2500 queues 1000, 1000 and 500
    // links.
    for (int queued = 0; queued < busy; queued += batchLimit)
        setup->library->enqueue(links(*setup, std::min(batchLimit, busy - queued)), setup->options, false);
    setup->library->setPaused(false);
    setup->library->startNext();
    return setup;
}

// Only enqueue is timed; building the queue, making the link text, checking the result and
// teardown all happen while the clock is paused.
void BM_EnqueueBatch(benchmark::State& state)
{
    const int batch = int(state.range(0));
    const int busy = int(state.range(1));
    for (auto _ : state) {
        // A fresh library each round: taking a batch out again would cost far more than this.
        state.PauseTiming();
        auto setup = longQueue(busy);
        Library& library = *setup->library;
        if (library.items().size() != finishedCount + busy || setup->transfers.made.size() != 2) {
            state.SkipWithError("could not build the queue");
            break;
        }
        const QString text = links(*setup, batch);
        state.ResumeTiming();
        const bool queued = library.enqueue(text, setup->options, false);
        benchmark::DoNotOptimize(queued);
        state.PauseTiming();
        // A link dropped or merged would leave the count short and make the timing meaningless:
        // 10,000 busy jobs and a batch of 1000 must give 11,100 items.
        if (!queued || library.items().size() != finishedCount + busy + batch) {
            state.SkipWithError("the batch was not queued");
            break;
        }
        // Destroyed here, before timing resumes; left to the end of the scope, the teardown of the
        // library and its folder would be timed.
        setup.reset();
        state.ResumeTiming();
    }
    state.counters["links"] = batch;
    state.counters["items"] = finishedCount + busy;
    state.SetItemsProcessed(state.iterations() * batch);
}

void BM_ProgressEvents(benchmark::State& state)
{
    constexpr int events = 10000;
    const int busy = int(state.range(0));
    const auto setup = longQueue(busy);
    if (setup->transfers.made.size() != 2) {
        state.SkipWithError("could not build the queue");
        return;
    }
    // Built ahead so that formatting is not timed; entry 42 reads "42%  ·  4.2 MB/s  ·  0:57
    // left".
    QStringList texts;
    for (int percent = 0; percent < 100; ++percent)
        texts.append(QStringLiteral("%1%  ·  4.2 MB/s  ·  0:%2 left").arg(percent).arg(99 - percent));
    for (auto _ : state) {
        for (int n = 0; n < events; ++n) {
            const double fraction = double(n % 100) / 100.0;
            // Events alternate between the two running jobs: one gets 0, 2, up to 98 percent, the
            // other 1, 3, up to 99, then both start over. Consecutive events for a job therefore
            // always differ, and none reaches 1.0.
            setup->transfers.made[n % 2]->send(TransferEvent::progress(fraction, texts[n % 100]));
        }
    }
    state.counters["items"] = finishedCount + busy;
    // Seconds per event, printed with its SI prefix ("1.5u" is 1.5 µs).
    state.counters["per_event"] = benchmark::Counter(
        events, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * events);
}

} // namespace

// Arguments are batch size, then busy jobs. The first set varies the batch at 10,000 busy; the
// other two vary the queue at a batch of 1000. Iterations are fixed because each one rebuilds the
// whole library off the clock.
BENCHMARK(BM_EnqueueBatch)
    ->ArgsProduct({{250, 500, 1000}, {10000}})
    ->Args({1000, 2500})
    ->Args({1000, 5000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ProgressEvents)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
