// Reading a download's output: a long run of progress records as yt-dlp writes them (about
// three per second for a long download), fed in pipe-sized pieces through the line splitter
// and the parser. Prints lines per second; a second case feeds a run without line feeds,
// which the splitter must drop without growing.
#include "engine/OutputParser.h"

#include <QByteArray>
#include <benchmark/benchmark.h>

namespace {

QByteArray progressOutput(int lines)
{
    QByteArray out;
    out += "TITLE|\"T\\u00ebst \\u201cclip\\u201d | one: \\u6771\\u4eac & <b>\"\n";
    out += "ARTIST|\"Loopback Channel\"\nPROFILE|\n";
    for (int i = 0; i < lines; ++i)
        out += "PROGRESS|" + QByteArray::number(i * 100.0 / lines, 'f', 1)
            + "%|3.83MiB/s|00:" + QByteArray::number(10 + i % 50) + "\n";
    return out;
}

void feed(benchmark::State& state, const QByteArray& output)
{
    TransferOptions options;
    options.directory = QStringLiteral("/tmp");
    qint64 events = 0;
    for (auto _ : state) {
        OutputParser parser(options, [&](const TransferEvent&) { ++events; });
        parser.setDestination(QStringLiteral("/tmp"));
        LineSplitter splitter;
        for (qsizetype at = 0; at < output.size(); at += 65536)
            for (const QString& line : splitter.feed(output.mid(at, 65536)))
                parser.parse(line);
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(state.iterations() * output.size());
}

void progressLines(benchmark::State& state)
{
    const QByteArray output = progressOutput(int(state.range(0)));
    feed(state, output);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void runWithoutLineFeeds(benchmark::State& state)
{
    feed(state, QByteArray(int(state.range(0)), 'x') + "\nTITLE|\"after\"\n");
}

} // namespace

BENCHMARK(progressLines)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(runWithoutLineFeeds)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
