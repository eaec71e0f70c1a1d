// The check that the installed yt-dlp understands this program's command line.
#include "Transfer.h"

#include "OutputParser.h"
#include "TransferPrivate.h"
#include "platform/Tool.h"
#include "platform/ToolFolders.h"

#include <QDir>
#include <QFileInfo>

namespace {

// How yt-dlp's option parser refuses an option it does not have. To a command line it reads
// in full but that names no link it answers "You must provide at least one URL." instead.
const QLatin1String unknownOption("no such option: ");

bool inFolder(const QString& path, const QString& folder)
{
    return QFileInfo(path).absolutePath() == QDir::cleanPath(folder);
}

// The update command for the copy at `ytdlp`: each way of installing it has its own.
QString updateWay(const QString& ytdlp)
{
    if (inFolder(ytdlp, platform::userFolder()))
        return QStringLiteral("Run pipx upgrade yt-dlp, then retry.");
    if (inFolder(ytdlp, platform::homebrewFolder()))
        return QStringLiteral("Run brew upgrade yt-dlp, then retry.");
    return QStringLiteral("Run pipx install yt-dlp, then retry.");
}

} // namespace

QString Transfer::outdatedMessage(const QString& usage, const QString& ytdlp)
{
    return QStringLiteral("The installed yt-dlp is too old for Ostrel Video Downloader and must be updated. ")
           + updateWay(ytdlp) + QStringLiteral(" It answered: ") + usage
           + (usage.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."));
}

std::optional<QString> Transfer::outdatedTool(const QStringList& folders,
                                              const std::shared_ptr<platform::ChildStop>& stop)
{
    const std::optional<platform::Tool> ytdlp = platform::Tool::find(QStringLiteral("yt-dlp"), folders);
    if (!ytdlp)
        return std::nullopt;
    // A job's own command line without its link. The exit status tells nothing here: yt-dlp
    // acts on some options (--version among them) before it refuses unknown ones, and both a
    // refused option and the missing link end with status 2. Only its words tell them apart.
    TransferOptions options;
    options.directory = platform::temporaryFolder();
    const Transfer probe(QStringLiteral("https://www.youtube.com/watch?v=aaaaaaaaaaa"), options, {}, folders);
    QStringList arguments = probe.arguments(executable(QStringLiteral("ffmpeg"), folders).value_or(QString()),
                                            executable(QStringLiteral("deno"), folders).value_or(QString()));
    const qsizetype end = arguments.lastIndexOf(QStringLiteral("--"));
    if (end >= 0)
        arguments.resize(end);

    platform::Tool::Run run;
    run.arguments = arguments;
    run.environment = platform::Tool::Environment::HomeAndFiles;
    run.workingDirectory = platform::temporaryFolder();
    run.mergeChannels = true;
    run.watchdog = std::chrono::seconds(20);
    run.watchdogKills = true;
    run.stop = stop;

    OutputParser parser(options, [](const TransferEvent&) {});
    ytdlp->run(run, [&parser](const QString& line) { parser.parse(line); });
    const std::optional<QString>& usage = parser.usageError();
    if (!usage || !usage->startsWith(unknownOption))
        return std::nullopt;
    return outdatedMessage(*usage, ytdlp->path());
}
