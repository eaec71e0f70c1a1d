// The check that the installed yt-dlp understands this program's command line.
#include "Transfer.h"

#include "OutputParser.h"
#include "TransferPrivate.h"
#include "platform/ChildProcess.h"

#include <QDir>

QString Transfer::outdatedMessage(const QString& usage)
{
    return QStringLiteral("The installed yt-dlp is too old for Ostrel Video Downloader and must be updated. "
                          "It answered: ")
           + usage + (usage.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."));
}

std::optional<QString> Transfer::outdatedTool(const QStringList& folders)
{
    const std::optional<QString> ytdlp = executable(QStringLiteral("yt-dlp"), folders);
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

    platform::ChildSpec spec;
    spec.program = *ytdlp;
    spec.arguments = arguments;
    spec.workingDirectory = QDir::tempPath();
    spec.environment = transferdetail::childEnvironment(folders);
    spec.mergeChannels = true;
    spec.watchdog = std::chrono::seconds(20);
    spec.watchdogKills = true;

    OutputParser parser(options, [](const TransferEvent&) {});
    platform::ChildProcess child;
    if (!child.start(spec))
        return std::nullopt;
    child.readLines([&parser](const QString& line) { parser.parse(line); });
    if (child.wait() == 2 && parser.usageError())
        return outdatedMessage(*parser.usageError());
    return std::nullopt;
}
