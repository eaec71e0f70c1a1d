// Loading and saving a long history: 100 finished jobs and 10,000 waiting ones, the most a
// file holds after a few large batches. Prints the time per load and per save and the size
// of the file.
#include "library/HistoryFile.h"
#include "library/Library.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int finishedCount = 100;
constexpr int waitingCount = 10000;
constexpr int batch = 1000;

Library::Environment idle()
{
    Library::Environment environment;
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

// A job store holding the finished jobs (loaded from a file) and the waiting ones (queued
// while paused, so nothing starts).
std::unique_ptr<Library> longHistory(const QString& file)
{
    QList<Item> finished;
    for (int index = 0; index < finishedCount; ++index)
        finished.append(finishedItem(index));
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(HistoryFile::encode({finished, TransferOptions{}, Preferences{}}));
    out.close();

    auto library = std::make_unique<Library>(file, idle());
    library->setPaused(true);
    for (int first = 0; first < waitingCount; first += batch)
        library->enqueue(waitingLinks(first), library->options(), false);
    return library;
}

void BM_HistorySave(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Ostrel Video Downloader/history.json"));
    QDir().mkpath(QFileInfo(file).absolutePath());
    const auto library = longHistory(file);
    if (library->items().size() != finishedCount + waitingCount || library->storageWarning()) {
        state.SkipWithError("could not build the history");
        return;
    }
    for (auto _ : state)
        library->persist();
    state.counters["items"] = double(library->items().size());
    state.counters["file_bytes"] = double(QFileInfo(file).size());
}

void BM_HistoryLoad(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Ostrel Video Downloader/history.json"));
    QDir().mkpath(QFileInfo(file).absolutePath());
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
        const QByteArray bytes = HistoryFile::encode(session);
        size = bytes.size();
        benchmark::DoNotOptimize(size);
    }
    state.counters["file_bytes"] = double(size);
}

void BM_HistoryDecode(benchmark::State& state)
{
    QTemporaryDir dir;
    const auto library = longHistory(dir.filePath(QStringLiteral("history.json")));
    const QByteArray bytes = HistoryFile::encode({library->items(), library->options(), library->preferences()});
    for (auto _ : state) {
        auto session = HistoryFile::decode(bytes);
        benchmark::DoNotOptimize(session);
    }
    state.counters["file_bytes"] = double(bytes.size());
}

} // namespace

BENCHMARK(BM_HistorySave)->Unit(benchmark::kMillisecond);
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
