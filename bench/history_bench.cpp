// Loading and saving a long history: 100 finished jobs and up to 20,000 waiting ones, the most
// a file holds after a few large batches. Prints the time per load and per save and the size
// of the file.
//
// BM_HistorySave/N (N waiting jobs beside the 100 finished ones; 20,000 makes a file above
// 4 MiB) is the time the main thread spends in persist() for a changed state, the writer's
// thread being idle; BM_HistoryWrite/N the whole save, until the file holds it.
// BM_HistoryChangeDuringWrite/N/C is what a change and its save cost the main thread, on
// average over C changes in a row, while the writer's thread still writes the state before.
#include "library/HistoryFile.h"
#include "library/Library.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace {

constexpr int finishedCount = 100;
constexpr int waitingCount = 10000;
constexpr int batch = 1000;

Library::Environment idle(std::function<void()> beforeWrite = {})
{
    Library::Environment environment;
    environment.beforeWrite = std::move(beforeWrite);
    environment.make = [](const QString&, const TransferOptions&, TransferCallback) {
        return std::shared_ptr<RunningTransfer>();
    };
    return environment;
}

Item finishedItem(int index)
{
    Item item;
    item.id = QUuid::createUuid();
    item.link = QStringLiteral("https://www.youtube.com/watch?v=%1").arg(index, 11, 10, QLatin1Char('0'));
    item.title = QStringLiteral("A fairly ordinary video title number %1").arg(index);
    item.options.directory = QStringLiteral("/home/someone/Videos/Ostrel Video Downloader");
    item.options.tuning = Tuning{};
    item.phase = Phase::saved;
    item.detail = QStringLiteral("Saved");
    item.lastFile = item.options.directory + QStringLiteral("/Video %1.mp4").arg(index);
    item.count = 1;
    item.subscribed = false;
    item.artist = QStringLiteral("Some Channel");
    item.profile = QStringLiteral("https://www.youtube.com/@somechannel");
    item.facts = MediaFacts{QStringLiteral("3:12 · 40.2 MB · MP4 · 1080p60")};
    return item;
}

QString waitingLinks(int first)
{
    QStringList links;
    for (int index = first; index < first + batch; ++index)
        links.append(QStringLiteral("https://youtu.be/w%1").arg(index, 10, 10, QLatin1Char('0')));
    return links.join(QLatin1Char('\n'));
}

// A library holding the finished jobs (loaded from a file) and the waiting ones (queued
// while paused, so nothing starts).
std::unique_ptr<Library> longHistory(const QString& file, int waiting = waitingCount,
                                     std::function<void()> beforeWrite = {})
{
    QList<Item> finished;
    for (int index = 0; index < finishedCount; ++index)
        finished.append(finishedItem(index));
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(historyfile::encode({finished, TransferOptions{}, Preferences{}}));
    out.close();

    auto library = std::make_unique<Library>(file, idle(std::move(beforeWrite)));
    library->setPaused(true);
    for (int first = 0; first < waiting; first += batch)
        library->enqueue(waitingLinks(first), library->options(), false);
    library->waitForSaves();
    return library;
}

// The history file where the program keeps it, under `dir`.
QString historyIn(const QTemporaryDir& dir)
{
    const QString file = dir.filePath(QStringLiteral("Ostrel Video Downloader/history.json"));
    QDir().mkpath(QFileInfo(file).absolutePath());
    return file;
}

// The long history with `state.range(0)` waiting jobs, or none, and the benchmark skipped,
// where it could not be built.
std::unique_ptr<Library> benchHistory(benchmark::State& state, const QString& file,
                                      std::function<void()> beforeWrite = {})
{
    const int waiting = int(state.range(0));
    auto library = longHistory(file, waiting, std::move(beforeWrite));
    if (library->items().size() != finishedCount + waiting || library->storageWarning()) {
        state.SkipWithError("could not build the history");
        return nullptr;
    }
    return library;
}

// A change that every save carries: the composer's quality, back and forth.
void changeOptions(Library& library)
{
    TransferOptions options = library.options();
    options.quality = options.quality == 720 ? 1080 : 720;
    library.setOptions(options);
}

void BM_HistorySave(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = historyIn(dir);
    const auto library = benchHistory(state, file);
    if (!library)
        return;
    for (auto _ : state) {
        changeOptions(*library);
        QElapsedTimer clock;
        clock.start();
        library->persist();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        // Each save is a whole one: the next starts with the writer idle.
        library->waitForSaves();
    }
    if (library->storageWarning())
        state.SkipWithError("a save failed");
    state.counters["items"] = double(library->items().size());
    state.counters["file_bytes"] = double(QFileInfo(file).size());
}

// One whole save, from the change to the file holding it, as quitting waits for it.
void BM_HistoryWrite(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = historyIn(dir);
    const auto library = benchHistory(state, file);
    if (!library)
        return;
    for (auto _ : state) {
        changeOptions(*library);
        library->waitForSaves();
    }
    if (library->storageWarning())
        state.SkipWithError("a save failed");
    state.counters["file_bytes"] = double(QFileInfo(file).size());
}

// A writer's thread held at its next write until let go.
class HeldWriter {
public:
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_arrived = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_held; });
    }
    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_held = true;
        m_arrived = false;
    }
    void waitArrived()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_arrived; });
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_arrived = false;
};

void BM_HistoryChangeDuringWrite(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = historyIn(dir);
    const int waiting = int(state.range(0));
    const int changes = int(state.range(1));
    HeldWriter writer;
    const auto library = benchHistory(state, file, [&writer] { writer.pass(); });
    if (!library)
        return;
    int index = 0;
    QList<QUuid> stopped;
    for (auto _ : state) {
        // The writer has the state of the last save in hand.
        writer.hold();
        library->persist();
        writer.waitArrived();
        // Waiting jobs stopped by the user, one after the other: each changes its item and
        // saves the list.
        stopped.clear();
        for (int change = 0; change < changes; ++change)
            stopped.append(library->items().at(index++ % waiting).id);
        QElapsedTimer clock;
        clock.start();
        for (const QUuid& id : stopped)
            library->stop(id);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9 / changes);
        writer.release();
        library->waitForSaves();
        for (const QUuid& id : stopped)
            library->retry(id);
        library->setPaused(true);
        library->waitForSaves();
    }
    state.counters["items"] = double(library->items().size());
}

void BM_HistoryLoad(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = historyIn(dir);
    longHistory(file)->persist();
    qsizetype loaded = 0;
    for (auto _ : state) {
        Library library(file, idle());
        loaded = library.items().size();
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["items"] = double(loaded);
    state.counters["file_bytes"] = double(QFileInfo(file).size());
}

void BM_HistoryEncode(benchmark::State& state)
{
    QTemporaryDir dir;
    const auto library = longHistory(dir.filePath(QStringLiteral("history.json")));
    const Library::Session session{library->items(), library->options(), library->preferences()};
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray bytes = historyfile::encode(session);
        size = bytes.size();
        benchmark::DoNotOptimize(size);
    }
    state.counters["file_bytes"] = double(size);
}

void BM_HistoryDecode(benchmark::State& state)
{
    QTemporaryDir dir;
    const auto library = longHistory(dir.filePath(QStringLiteral("history.json")));
    const QByteArray bytes = historyfile::encode({library->items(), library->options(), library->preferences()});
    for (auto _ : state) {
        auto session = historyfile::decode(bytes);
        benchmark::DoNotOptimize(session);
    }
    state.counters["file_bytes"] = double(bytes.size());
}

} // namespace

BENCHMARK(BM_HistorySave)->Arg(0)->Arg(waitingCount)->Arg(2 * waitingCount)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryWrite)->Arg(0)->Arg(waitingCount)->Arg(2 * waitingCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryChangeDuringWrite)->ArgsProduct({{waitingCount, 2 * waitingCount}, {1, 3}})->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryDecode)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
