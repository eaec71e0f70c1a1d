/*
 * Runs the system's ffmpeg and ffprobe as child processes and turns the outcome into bytes, a
 * GoogleTest result or the path of a cached file. Each call ends in run(), which adds the quiet
 * flags, bounds the wait and collects both output streams. The only state kept between calls is
 * madeOnce's temporary folder and its lock.
 */
#include "Media.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <mutex>

namespace testsupport {

namespace {

// Long enough for the slowest encode a test asks for on a loaded machine.
constexpr int toolTimeoutMs = 120000;

struct Run {
    bool ok = false;
    QByteArray output;
    QByteArray errors;
};

Run run(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.setProgram(QStringLiteral("/usr/bin/") + tool);
    process.setArguments(QStringList{QStringLiteral("-v"), QStringLiteral("error")} + arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    Run result;
    // A false return covers a tool that could not be started as well as one still running at the
    // limit; the process state tells the two apart for the message.
    if (!process.waitForFinished(toolTimeoutMs)) {
        result.errors = process.state() == QProcess::NotRunning
            ? QByteArray("it did not start: ") + process.errorString().toUtf8()
            : QByteArray("it did not finish in time");
        // Killed and waited for, so that no running child is left when the QProcess is destroyed.
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

} // namespace

QByteArray runMediaTool(const QString& tool, const QStringList& arguments, bool* ok)
{
    const Run result = run(tool, arguments);
    if (ok)
        *ok = result.ok;
    return result.ok ? result.output : QByteArray();
}

::testing::AssertionResult ffmpeg(const QStringList& arguments)
{
    const Run result =
        run(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-nostdin"), QStringLiteral("-y")} + arguments);
    if (result.ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "ffmpeg " << arguments.join(QLatin1Char(' ')).toStdString()
                                         << " failed: " << result.errors.toStdString();
}

::testing::AssertionResult makeMedia(const QString& path, const QStringList& arguments)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return ffmpeg(arguments + QStringList{path});
}

QString madeOnce(const QString& name, const std::function<QStringList()>& arguments)
{
    static TempDir folder;
    static std::mutex lock;
    const std::lock_guard guard(lock);
    const QString path = folder.file(name);
    // The file on disk is the record of what was made: `arguments` is called only while it is
    // missing. The lock is held through the ffmpeg run, so a second thread asking for the same
    // name waits for the finished file.
    if (!QFile::exists(path)) {
        EXPECT_TRUE(makeMedia(path, arguments())) << name.toStdString();
    }
    return path;
}

} // namespace testsupport
