// Ten minutes of generated stereo music, encoded by ffmpeg to a 44.1 kHz AAC file as a typical
// download holds it, and then:
//   - ffmpeg's decode of it alone (the export's own decode step, its arguments and all), in
//     wall time and in CPU time of all ffmpeg's threads;
//   - each audio tool alone on the decoded samples, in wall time and in CPU time of all the
//     threads it runs on (two; three for Remove Echo);
//   - the whole export of each tool (probe, decode, processing, FLAC encode, probe, rename),
//     in wall time, which is what a user waits for.
// The benchmark library's own "Time" column is wall time throughout.
//
//   build/bench/spectral_bench [--benchmark_repetitions=3] [--outputs=DIR] [--one-thread]
//
// --one-thread runs the tools as they run where no second thread can be had.
//
// With --outputs=DIR each tool's rewritten samples are kept in DIR the first time, and on
// every later run compared with what is kept there: the largest difference of any sample and
// of the gain is printed, so a faster build can be checked against an older one.

#include "mediatools/LocalMediaJob.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sys/resource.h>
#include <time.h>
#include <vector>

namespace {

constexpr int seconds = 600;
constexpr int sourceRate = 44100;

QString outputsFolder; // --outputs
bool oneThread = false; // --one-thread

QTemporaryDir& folder()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/ostrel-bench-XXXXXX"));
    return dir;
}

QString raw() { return folder().filePath(QStringLiteral("source.f32")); }
QString encoded() { return folder().filePath(QStringLiteral("source.m4a")); }
QString decoded() { return folder().filePath(QStringLiteral("decoded.f32")); }
QString working() { return folder().filePath(QStringLiteral("working.f32")); }

bool ffmpeg(const QStringList& arguments)
{
    QProcess process;
    process.setProgram(QStringLiteral("/usr/bin/ffmpeg"));
    process.setArguments(QStringList {QStringLiteral("-v"), QStringLiteral("error")} + arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// Music-like material: a centred melody with harmonics, two side instruments, some noise and
// one room echo, so every tool has real work (and Remove Echo finds its echo). Made from a sine
// table and a small random generator, then encoded to AAC by ffmpeg.
bool generate()
{
    if (QFile::exists(encoded()))
        return true;
    const long long frames = static_cast<long long>(seconds) * sourceRate;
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
        const double note = 220.0 * std::exp2(double((i / 11025) % 12) / 12.0);
        melody += note / sourceRate;
        leftTone += 330.0 / sourceRate;
        rightTone += 523.0 / sourceRate;
        const float centre = 0.25f * sine(melody) + 0.08f * sine(2 * melody) + 0.04f * sine(3 * melody);
        const float swell = 0.6f + 0.4f * sine(double(i) * 0.5 / sourceRate);
        samples[std::size_t(2 * i)] = centre + 0.15f * swell * sine(leftTone) + hiss();
        samples[std::size_t(2 * i + 1)] = centre + 0.15f * (1.6f - swell) * sine(rightTone) + hiss();
    }
    const long long lag = sourceRate * 120 / 1000;
    for (long long i = frames - 1; i >= lag; --i) {
        samples[std::size_t(2 * i)] += 0.35f * samples[std::size_t(2 * (i - lag))];
        samples[std::size_t(2 * i + 1)] += 0.35f * samples[std::size_t(2 * (i - lag) + 1)];
    }
    {
        QFile out(raw());
        if (!out.open(QIODevice::WriteOnly))
            return false;
        out.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(float)));
    }
    const bool made = ffmpeg({"-nostdin", "-f", "f32le", "-ar", QString::number(sourceRate), "-ac", "2", "-i", raw(),
                              "-c:a", "aac", "-b:a", "192k", encoded()});
    QFile::remove(raw());
    return made;
}

// The export's own decode step, with its restrictions and options.
QStringList decodeArguments()
{
    return QStringList {"-nostdin", "-n"} + LocalMediaJob::localInput()
        + QStringList {"-i", encoded(), "-t", LocalMediaJob::decimal(seconds), "-map_metadata", "-1",
                       "-map_chapters", "-1", "-map", "0:a:0", "-vn", "-ar", "48000", "-ac", "2", "-f", "f32le",
                       decoded()};
}

bool prepareDecoded()
{
    if (!generate())
        return false;
    return QFile::exists(decoded()) || ffmpeg(decodeArguments());
}

double clockSeconds(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double wallSeconds()
{
    return clockSeconds(CLOCK_MONOTONIC);
}

// CPU time of all this process's threads, kernel time for their reads and writes included: what
// the cores spend, whatever else the machine is doing. The bench's main thread waits while a
// tool runs, so this is the tool's.
double processSeconds()
{
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

// CPU time of all finished children, all their threads together.
double childSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

std::map<QString, double> best; // seconds per run, the fastest of all runs
// A run's CPU time is kept under its name and this suffix; the name alone holds its wall time.
const QString cpuSuffix = QStringLiteral(" cpu");
const QString decodeName = QStringLiteral("ffmpeg decode");

void record(const QString& name, double time)
{
    auto it = best.find(name);
    if (it == best.end() || time < it->second)
        best[name] = time;
}

std::map<QString, QString> deviations; // per tool, against --outputs

// Keeps the output in the outputs folder, or compares it with the one kept there.
void keepOrCompare(AudioTool tool, const LocalMediaJob::Separation& result)
{
    if (outputsFolder.isEmpty())
        return;
    QDir().mkpath(outputsFolder);
    const QString kept = outputsFolder + QLatin1Char('/') + toString(tool) + QStringLiteral(".f32");
    QFile now(working());
    if (!now.open(QIODevice::ReadOnly))
        return;
    const QByteArray mine = now.readAll();
    QByteArray header(16, '\0');
    std::memcpy(header.data(), &result.channels, sizeof result.channels);
    std::memcpy(header.data() + 8, &result.gain, sizeof result.gain);
    QFile old(kept);
    if (!old.exists()) {
        if (old.open(QIODevice::WriteOnly)) {
            old.write(header);
            old.write(mine);
        }
        deviations[title(tool)] = QStringLiteral("kept as the reference");
        return;
    }
    if (!old.open(QIODevice::ReadOnly))
        return;
    const QByteArray theirs = old.readAll();
    if (theirs.size() != mine.size() + 16 || std::memcmp(theirs.constData(), header.constData(), 4) != 0) {
        deviations[title(tool)] = QStringLiteral("differs in length or channels");
        return;
    }
    float theirGain = 0;
    std::memcpy(&theirGain, theirs.constData() + 8, sizeof theirGain);
    const auto* a = reinterpret_cast<const float*>(mine.constData());
    const auto* b = reinterpret_cast<const float*>(theirs.constData() + 16);
    const std::size_t count = std::size_t(mine.size()) / sizeof(float);
    double worst = 0;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double d = std::fabs(double(a[i]) - double(b[i]));
        worst = std::max(worst, d);
        differing += d > 0;
    }
    deviations[title(tool)] = QStringLiteral("largest sample difference %1 (%2 of %3 samples differ), gain %4")
                                  .arg(worst, 0, 'g', 3)
                                  .arg(differing)
                                  .arg(count)
                                  .arg(std::fabs(double(result.gain) - double(theirGain)), 0, 'g', 3);
}

void separateTool(benchmark::State& state, AudioTool tool)
{
    if (!prepareDecoded()) {
        state.SkipWithError("cannot make the decoded source");
        return;
    }
    LocalMediaJob::Separation result;
    for (auto _ : state) {
        QFile::remove(working());
        if (!QFile::copy(decoded(), working())) {
            state.SkipWithError("cannot copy the input");
            return;
        }
        const double wallStart = wallSeconds();
        const double cpuStart = processSeconds();
        LocalMediaJob job;
        job.setSingleThreaded(oneThread);
        result = job.separate(working(), tool, false);
        const double cpu = processSeconds() - cpuStart;
        const double wall = wallSeconds() - wallStart;
        benchmark::DoNotOptimize(result);
        state.SetIterationTime(wall);
        record(title(tool), wall);
        record(title(tool) + cpuSuffix, cpu);
    }
    keepOrCompare(tool, result);
    state.counters["x_realtime"] = benchmark::Counter(double(seconds) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

void decodeWithFfmpeg(benchmark::State& state)
{
    if (!generate()) {
        state.SkipWithError("cannot make the AAC source");
        return;
    }
    for (auto _ : state) {
        QFile::remove(decoded());
        const double wallStart = wallSeconds();
        const double cpuStart = childSeconds();
        if (!ffmpeg(decodeArguments())) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        const double cpu = childSeconds() - cpuStart;
        const double wall = wallSeconds() - wallStart;
        state.SetIterationTime(wall);
        record(decodeName, wall);
        record(decodeName + cpuSuffix, cpu);
    }
    state.counters["x_realtime"] = benchmark::Counter(double(seconds) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

void exportWithTool(benchmark::State& state, AudioTool tool)
{
    if (!generate()) {
        state.SkipWithError("cannot make the AAC source");
        return;
    }
    const QString destination = folder().filePath(QStringLiteral("exports"));
    QDir().mkpath(destination);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        LocalMediaJob job({QStringLiteral("/usr/bin")});
        QUrl saved;
        try {
            saved = job.exportCopy(QUrl::fromLocalFile(encoded()), QUrl::fromLocalFile(destination), true, 0,
                                   seconds, tool);
        } catch (const LocalMediaJob::Failure& failure) {
            state.SkipWithError(failure.what());
            return;
        }
        const double elapsed = double(clock.nsecsElapsed()) * 1e-9;
        state.SetIterationTime(elapsed);
        record(QStringLiteral("export ") + title(tool), elapsed);
        QFile::remove(saved.toLocalFile());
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
BENCHMARK_CAPTURE(exportWithTool, removeVocals, AudioTool::removeVocals)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(exportWithTool, extractVocals, AudioTool::extractVocals)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(exportWithTool, extractVoice, AudioTool::extractVoice)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(exportWithTool, removeEcho, AudioTool::removeEcho)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Our own option first; the benchmark library refuses what it does not know.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--outputs=", 10) == 0)
            outputsFolder = QString::fromLocal8Bit(argv[i] + 10);
        else if (std::strcmp(argv[i], "--one-thread") == 0)
            oneThread = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%d s of stereo audio (AAC at 44.1 kHz, decoded to 48 kHz); fastest run of each.\n", seconds);
    std::printf("  wall: seconds from start to end; cpu: CPU seconds of all its threads together;\n"
                "  x rt: real time over wall; dec cpu/wall, dec wall/wall: the decode's CPU seconds and\n"
                "  wall seconds over the tool's wall seconds (how many times faster than the decode)\n");
    const auto found = [](const QString& name) {
        const auto it = best.find(name);
        return it == best.end() ? -1.0 : it->second;
    };
    const double decodeWall = found(decodeName), decodeCpu = found(decodeName + cpuSuffix);
    std::printf("  %-23s %8s %8s %8s %13s %14s\n", "", "wall", "cpu", "x rt", "dec cpu/wall", "dec wall/wall");
    if (decodeWall > 0)
        std::printf("  %-23s %8.3f %8.3f %8.1f\n", qPrintable(decodeName), decodeWall, decodeCpu, seconds / decodeWall);
    for (AudioTool tool : allAudioTools()) {
        const double wall = found(title(tool)), cpu = found(title(tool) + cpuSuffix);
        if (wall <= 0)
            continue;
        std::printf("  %-23s %8.3f %8.3f %8.1f", qPrintable(title(tool)), wall, cpu, seconds / wall);
        if (decodeWall > 0)
            std::printf(" %12.2fx %13.2fx", decodeCpu / wall, decodeWall / wall);
        std::printf("\n");
    }
    for (AudioTool tool : allAudioTools()) {
        const QString name = QStringLiteral("export ") + title(tool);
        const auto it = best.find(name);
        if (it != best.end())
            std::printf("  %-23s %8.3f %8s %8.1f\n", qPrintable(name), it->second, "", seconds / it->second);
    }
    for (const auto& [name, text] : deviations)
        std::printf("  %-23s %s\n", qPrintable(name), qPrintable(text));
    return 0;
}
