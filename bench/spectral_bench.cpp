// The four audio tools on ten minutes of generated stereo audio, in CPU time of the one thread
// they run on, beside the CPU time ffmpeg takes to decode the same ten minutes to raw float
// samples (the export's decode step, from an AAC source, as a typical download holds).
//
//   build/bench/spectral_bench [--benchmark_repetitions=3]

#include "mediatools/LocalMediaJob.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sys/resource.h>
#include <time.h>
#include <vector>

namespace {

constexpr int seconds = 600;
constexpr int rate = 48000;

QTemporaryDir& folder()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/ostrel-bench-XXXXXX"));
    return dir;
}

QString input() { return folder().filePath(QStringLiteral("input.f32")); }
QString working() { return folder().filePath(QStringLiteral("working.f32")); }
QString encoded() { return folder().filePath(QStringLiteral("source.m4a")); }

// Music-like material: a centred melody with harmonics, two side instruments, some noise and
// one room echo, so every tool has real work (and Remove Echo finds its echo). Made from a sine
// table and a small random generator, so that making it takes less time than the runs.
void generate()
{
    if (QFile::exists(input()))
        return;
    const long long frames = static_cast<long long>(seconds) * rate;
    std::vector<float> samples(std::size_t(frames) * 2);
    constexpr int tableSize = 4096;
    std::vector<float> table(tableSize);
    for (int i = 0; i < tableSize; ++i)
        table[std::size_t(i)] = float(std::sin(2 * 3.14159265358979323846 * i / tableSize));
    const auto sine = [&](double phase) { return table[std::size_t(static_cast<long long>(phase * tableSize) & (tableSize - 1))]; };
    std::uint32_t state = 1;
    const auto hiss = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float(state) / 4294967296.0f - 0.5f) * 0.03f;
    };
    double melody = 0, leftTone = 0, rightTone = 0;
    for (long long i = 0; i < frames; ++i) {
        const double note = 220.0 * std::exp2(double((i / 12000) % 12) / 12.0);
        melody += note / rate;
        leftTone += 330.0 / rate;
        rightTone += 523.0 / rate;
        const float centre = 0.25f * sine(melody) + 0.08f * sine(2 * melody) + 0.04f * sine(3 * melody);
        const float swell = 0.6f + 0.4f * sine(double(i) * 0.5 / rate);
        samples[std::size_t(2 * i)] = centre + 0.15f * swell * sine(leftTone) + hiss();
        samples[std::size_t(2 * i + 1)] = centre + 0.15f * (1.6f - swell) * sine(rightTone) + hiss();
    }
    const long long lag = rate * 120 / 1000;
    for (long long i = frames - 1; i >= lag; --i) {
        samples[std::size_t(2 * i)] += 0.35f * samples[std::size_t(2 * (i - lag))];
        samples[std::size_t(2 * i + 1)] += 0.35f * samples[std::size_t(2 * (i - lag) + 1)];
    }
    QFile out(input());
    out.open(QIODevice::WriteOnly);
    out.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(float)));
}

// CPU time of this thread, kernel time for its reads and writes included: what one core spends,
// whatever else the machine is doing.
double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// CPU time of all finished children, all their threads together.
double childSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

bool ffmpeg(const QStringList& arguments)
{
    QProcess process;
    process.setProgram(QStringLiteral("/usr/bin/ffmpeg"));
    process.setArguments(QStringList {QStringLiteral("-v"), QStringLiteral("error")} + arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

std::map<QString, double> best; // seconds per run, the fastest of all runs

void record(const QString& name, double time)
{
    auto it = best.find(name);
    if (it == best.end() || time < it->second)
        best[name] = time;
}

void separateTool(benchmark::State& state, AudioTool tool)
{
    generate();
    for (auto _ : state) {
        QFile::remove(working());
        if (!QFile::copy(input(), working())) {
            state.SkipWithError("cannot copy the input");
            return;
        }
        const double start = threadSeconds();
        LocalMediaJob job;
        const LocalMediaJob::Separation result = job.separate(working(), tool, false);
        const double elapsed = threadSeconds() - start;
        benchmark::DoNotOptimize(result);
        state.SetIterationTime(elapsed);
        record(title(tool), elapsed);
    }
    state.counters["x_realtime"] = benchmark::Counter(double(seconds) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

void decodeWithFfmpeg(benchmark::State& state)
{
    generate();
    if (!QFile::exists(encoded())
        && !ffmpeg({"-nostdin", "-f", "f32le", "-ar", "48000", "-ac", "2", "-i", input(), "-c:a", "aac", "-b:a",
                    "192k", encoded()})) {
        state.SkipWithError("cannot make the AAC source");
        return;
    }
    const QString decoded = folder().filePath(QStringLiteral("decoded.f32"));
    // The export's own decode step, with its restrictions and options.
    const QStringList arguments = QStringList {"-nostdin", "-n"} + LocalMediaJob::localInput()
        + QStringList {"-i", encoded(), "-t", LocalMediaJob::decimal(seconds), "-map_metadata", "-1",
                       "-map_chapters", "-1", "-map", "0:a:0", "-vn", "-ar", "48000", "-ac", "2", "-f", "f32le",
                       decoded};
    for (auto _ : state) {
        QFile::remove(decoded);
        const double start = childSeconds();
        if (!ffmpeg(arguments)) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        const double elapsed = childSeconds() - start;
        state.SetIterationTime(elapsed);
        record(QStringLiteral("ffmpeg decode"), elapsed);
    }
    state.counters["x_realtime"] = benchmark::Counter(double(seconds) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(decodeWithFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(separateTool, removeVocals, AudioTool::removeVocals)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(separateTool, extractVocals, AudioTool::extractVocals)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(separateTool, extractVoice, AudioTool::extractVoice)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(separateTool, removeEcho, AudioTool::removeEcho)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%d s of 48 kHz stereo audio; CPU seconds of one core (ffmpeg: all its threads), fastest run:\n",
                seconds);
    const auto decode = best.find(QStringLiteral("ffmpeg decode"));
    if (decode != best.end())
        std::printf("  %-16s %8.3f s  %7.1fx real time\n", "ffmpeg decode", decode->second, seconds / decode->second);
    for (AudioTool tool : allAudioTools()) {
        const auto it = best.find(title(tool));
        if (it == best.end())
            continue;
        std::printf("  %-16s %8.3f s  %7.1fx real time", qPrintable(title(tool)), it->second, seconds / it->second);
        if (decode != best.end())
            std::printf("  %5.2fx faster than the decode", decode->second / it->second);
        std::printf("\n");
    }
    return 0;
}
