/*
 * Finds a command-line tool in a list of folders and runs it as a child process with an
 * environment built from scratch. Both forms of run go through launch, which fills the ChildSpec,
 * starts the child, lets a passed-in reader take the output and then waits for the exit status.
 * The folders searched by find stay with the tool and later lead the PATH of children that need
 * other tools.
 */
#include "platform/Tool.h"

#include "platform/ToolFolders.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

namespace {

// Gathers the output in pieces of at most 64 KiB, keeping at most `limit` bytes of it.
void gather(ChildProcess& child, const Tool::Run& run, Tool::Result& result)
{
    for (QByteArray piece = child.read(); !piece.isEmpty(); piece = child.read()) {
        // With a limit of 100 and 90 bytes kept, room is 10: a piece of 20 adds its first 10 and
        // sets cut, while a piece of exactly 10 fits uncut. Without a limit, room is the piece's
        // own size, so it always fits.
        const qsizetype room = run.outputLimit > 0 ? run.outputLimit - result.output.size() : piece.size();
        if (piece.size() <= room) {
            result.output.append(piece);
            continue;
        }
        result.cut = true;
        result.output.append(piece.first(std::max<qsizetype>(room, 0)));
        if (run.excess == Tool::Excess::EndsTheRun) {
            // Only the reading ends here; launch still waits for the child and takes its status.
            child.control()->terminate();
            child.closeOutput();
            return;
        }
    }
}

} // namespace

Tool::Tool(QString name, QString path, QStringList folders)
    : m_name(std::move(name))
    , m_path(std::move(path))
    , m_folders(std::move(folders))
{
}

std::optional<Tool> Tool::find(const QString& name, const QStringList& folders, Path path)
{
    const QStringList search = folders.isEmpty() ? toolFolders() : folders;
    for (const QString& folder : search) {
        const QString candidate = folder + QLatin1Char('/') + name;
        // QFileInfo follows symbolic links, so a link counts by its target; a dangling one
        // has no canonical path.
        const QFileInfo info(candidate);
        if (!info.isFile() || !info.isExecutable())
            continue;
        const QString found = path == Path::Target ? info.canonicalFilePath() : info.absoluteFilePath();
        // An empty path moves the search on to the next folder. The tool keeps the whole search
        // list, not just the folder that held it.
        if (!found.isEmpty())
            return Tool(name, found, search);
    }
    return std::nullopt;
}

QList<std::pair<QString, QString>> Tool::environment(Environment kind, const QStringList& folders)
{
    QList<std::pair<QString, QString>> variables = {{QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8")}};
    // Returns before the folders are used, so this kind gets neither them nor HOME.
    if (kind == Environment::System) {
        variables.append({QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")});
        return variables;
    }
    variables.append({QStringLiteral("PATH"), childPath(folders)});
    variables.append({QStringLiteral("HOME"), QDir::homePath()});
    if (kind == Environment::HomeAndFiles) {
        variables.append({QStringLiteral("TMPDIR"), platform::temporaryFolder()});
        variables.append({QStringLiteral("PYTHONUTF8"), QStringLiteral("1")});
    }
    return variables;
}

Tool::Result Tool::launch(const Run& run, const std::function<void(ChildProcess&, Result&)>& read) const
{
    ChildSpec spec;
    spec.program = m_path;
    spec.arguments = run.arguments;
    spec.environment = environment(run.environment, m_folders);
    spec.workingDirectory = run.workingDirectory;
    spec.mergeChannels = run.mergeChannels;
    spec.watchdog = run.watchdog;
    spec.watchdogKills = run.watchdogKills;

    Result result;
    ChildProcess child(run.stop);
    if (!child.start(spec)) {
        // start returns false in both cases; refused tells a stop already in force from a failed
        // start.
        result.start = child.refused() ? Result::Start::Refused : Result::Start::Failed;
        return result;
    }
    result.start = Result::Start::Ran;
    if (run.started)
        run.started();
    // Read to the end before the wait: a tool that writes much would otherwise block on a
    // full pipe.
    read(child, result);
    result.status = child.wait();
    return result;
}

Tool::Result Tool::run(const Run& run) const
{
    return launch(run, [&run](ChildProcess& child, Result& result) { gather(child, run, result); });
}

Tool::Result Tool::run(const Run& run, const std::function<void(const QString&)>& line) const
{
    // Nothing is stored in the result here, so output stays empty, cut stays false, and succeeded
    // depends on the start and the status alone.
    return launch(run, [&line](ChildProcess& child, Result&) { child.readLines(line); });
}

} // namespace platform
