// The check that the installed yt-dlp understands this program's command line.
#include "Transfer.h"

#include "OutputParser.h"
#include "TransferPrivate.h"
#include "platform/Tool.h"

#include <QDir>

QString Transfer::outdatedMessage(const QString& usage)
{
    return QStringLiteral("The installed yt-dlp is too old for Ostrel Video Downloader and must be updated. "
                          "It answered: ")
           + usage + (usage.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."));
}

std::optional<QString> Transfer::outdatedTool(const QStringList& folders)
{
    const std::optional<platform::Tool> ytdlp = platform::Tool::find(QStringLiteral("yt-dlp"), folders);
    if (!ytdlp)
        return std::nullopt;
    // A job's own command line, with its link replaced by a request for the version: yt-dlp
    // reads every option before it answers, so a missing one shows as a usage error.
    TransferOptions options;
    options.directory = QDir::tempPath();
    const Transfer probe(QStringLiteral("https://www.youtube.com/watch?v=aaaaaaaaaaa"), options, {}, folders);
    QStringList arguments = probe.arguments(executable(QStringLiteral("ffmpeg"), folders).value_or(QString()),
                                            executable(QStringLiteral("deno"), folders).value_or(QString()));
    const qsizetype end = arguments.lastIndexOf(QStringLiteral("--"));
    if (end >= 0)
        arguments.resize(end);
    arguments.append(QStringLiteral("--version"));

    platform::Tool::Run run;
    run.arguments = arguments;
    run.environment = platform::Tool::Environment::HomeAndFiles;
    run.workingDirectory = QDir::tempPath();
    run.mergeChannels = true;
    run.watchdog = std::chrono::seconds(20);
    run.watchdogKills = true;

    OutputParser parser(options, [](const TransferEvent&) {});
    const platform::Tool::Result result = ytdlp->run(run, [&parser](const QString& line) { parser.parse(line); });
    if (result.status == 2 && parser.usageError())
        return outdatedMessage(*parser.usageError());
    return std::nullopt;
}
