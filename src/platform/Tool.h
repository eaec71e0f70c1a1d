#pragma once

#include "platform/ChildProcess.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace platform {

// One command-line tool (yt-dlp, ffmpeg, ffprobe, deno) as found in the tool folders, and its
// runs: started as a ChildProcess, read to the end within a limit, waited for. Callers keep
// only their arguments and the reading of the answer.
class Tool {
public:
    // Which path a tool found through a symbolic link is known by. Either way the link counts
    // by its target: only a regular file that may be executed is a tool.
    enum class Path {
        // The path in the tool folder. yt-dlp looks for ffprobe beside the ffmpeg it is
        // handed, so a job passes on the folder's own path, never a link's target.
        InFolder,
        // The link's final target, so that the file checked is the file that runs.
        Target,
    };

    // What the child gets in place of this program's environment; nothing is inherited.
    enum class Environment {
        // LANG, and a PATH of the two base system folders: a tool that starts none of the
        // others (ffmpeg, ffprobe).
        System,
        // Also HOME, and the tool folders before the system folders on PATH: yt-dlp, which
        // starts ffmpeg and deno and keeps its cache in the home folder.
        Home,
        // Also TMPDIR and Python's UTF-8 mode: a yt-dlp that saves files and prints their
        // names.
        HomeAndFiles,
    };

    // What becomes of output past a run's limit.
    enum class Excess {
        // Read and dropped: the tool runs to its own end.
        Dropped,
        // The tool is asked to end (SIGTERM, SIGKILL 2.0 s later) and no longer read.
        EndsTheRun,
    };

    // How one run goes. The program is the tool's path; standard input is the null device.
    struct Run {
        QStringList arguments;
        Environment environment = Environment::System;
        // Empty: the child keeps this program's working folder.
        QString workingDirectory;
        // Standard error into the output; otherwise to the null device.
        bool mergeChannels = true;
        // As ChildSpec: zero runs without a time limit.
        std::chrono::milliseconds watchdog {0};
        bool watchdogKills = false;
        // The most bytes of output kept; zero keeps all of it.
        qsizetype outputLimit = 0;
        Excess excess = Excess::Dropped;
        // The stop that ends this run from another thread, and refuses it once used.
        std::shared_ptr<ChildStop> stop;
        // Called on the running thread right after the child started.
        std::function<void()> started;
    };

    struct Result {
        enum class Start { Ran, Refused, Failed };
        // Refused: the run's stop was already in force. Failed: the system would not start it.
        Start start = Start::Failed;
        // As ChildProcess::wait: the exit status, -1 for a signal or an unknown status.
        int status = -1;
        // The output, at most the limit; empty when it went to a line reader.
        QByteArray output;
        // Whether the output went past the limit.
        bool cut = false;

        bool ran() const { return start == Start::Ran; }
        // Ran to a status of 0 with nothing cut off.
        bool succeeded() const { return ran() && status == 0 && !cut; }
    };

    // The tool `name` in the first of `folders` that holds it, or none; the platform's tool
    // folders when `folders` is empty.
    static std::optional<Tool> find(const QString& name, const QStringList& folders = {},
                                    Path path = Path::InFolder);

    // The whole environment of a child of that kind whose PATH leads with `folders`.
    static QList<std::pair<QString, QString>> environment(Environment kind, const QStringList& folders);

    const QString& name() const { return m_name; }
    const QString& path() const { return m_path; }
    // The folders that were searched, the platform's when none were given.
    const QStringList& folders() const { return m_folders; }

    // Runs the tool and gathers its output. Blocks until the child has ended.
    Result run(const Run& run) const;
    // Runs the tool and hands over each line of its output as ChildProcess::readLines does;
    // the limit does not apply.
    Result run(const Run& run, const std::function<void(const QString&)>& line) const;

private:
    Tool(QString name, QString path, QStringList folders);
    Result launch(const Run& run, const std::function<void(ChildProcess&, Result&)>& read) const;

    QString m_name;
    QString m_path;
    QStringList m_folders;
};

} // namespace platform
