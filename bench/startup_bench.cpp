// Time from starting the program to its main window being shown, with a history of 100
// finished downloads, off screen. Also reports whether any child process (such as the web
// engine's helper) was running at that moment: start-up must not load the web engine.
#include "library/HistoryFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

namespace {

Library::Session history()
{
    Library::Session session;
    session.preferences.tour = true;
    session.preferences.accepted = true;
    for (int i = 0; i < 100; ++i) {
        Item item;
        item.id = QUuid::createUuid();
        item.link = QStringLiteral("https://www.youtube.com/watch?v=v%1").arg(i, 10, 10, QLatin1Char('0'));
        item.title = QStringLiteral("Finished video %1").arg(i);
        item.phase = Phase::saved;
        item.detail = QStringLiteral("Saved");
        item.count = 1;
        item.lastFile = QStringLiteral("/nonexistent/video-%1.mp4").arg(i);
        session.items.append(item);
    }
    return session;
}

int countChildren(qint64 pid)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray list = children.readAll().simplified();
    return list.isEmpty() ? 0 : int(list.split(' ').size());
}

void BM_StartupToWindowShown(benchmark::State& state)
{
    QTemporaryDir home;
    const QString data = home.filePath(QStringLiteral("data/Ostrel Video Downloader"));
    QDir().mkpath(data);
    QFile file(data + QStringLiteral("/history.json"));
    file.open(QIODevice::WriteOnly);
    file.write(HistoryFile::encode(history()));
    file.close();
    QDir().mkpath(home.filePath(QStringLiteral("run")));

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("TMPDIR"), home.path());
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("OSTREL_STARTUP_PROBE"), QStringLiteral("1"));

    int children = 0;
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setStandardInputFile(QProcess::nullDevice());
        process.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer clock;
        clock.start();
        process.start(QStringLiteral(OSTREL_PROGRAM), {});
        QByteArray line;
        while (!line.contains('\n') && process.waitForReadyRead(10000))
            line += process.readAllStandardOutput();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        children = qMax(children, countChildren(process.processId()));
        process.waitForFinished(10000);
        if (!line.startsWith("shown")) {
            state.SkipWithError("the program did not show its window");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["children_at_show"] = children;
}

BENCHMARK(BM_StartupToWindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
