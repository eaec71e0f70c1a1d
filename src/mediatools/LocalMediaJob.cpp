/*
 * Runs ffmpeg and ffprobe as child processes and turns their outcome into data or into a failure
 * worded for the user. probe() resolves a URL to a local path, has execute() run ffprobe on it and
 * hands the JSON to parseProbe(). cancel() sets `stopped` under the shared lock and then stops the
 * children; execute() looks for a stop before the launch, in a refused launch and after the run,
 * so a cancelled run ends as Cancelled and not as a tool error.
 */
#include "LocalMediaJob.h"

#include "JobInternals.h"
#include "platform/ToolFolders.h"
#include "platform/Tool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

using namespace std::chrono_literals;

// Members are initialised in the order of their declaration, so m_message must be declared before
// m_utf8, which is made from it.
LocalMediaJob::Failure::Failure(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

LocalMediaJob::LocalMediaJob(QStringList toolFolders)
    : m_shared(std::make_shared<Shared>())
    , m_toolFolders(std::move(toolFolders))
{
}

LocalMediaJob::~LocalMediaJob() = default;

const QStringList& LocalMediaJob::localInput()
{
    // These are input options, so they must stand before the -i they apply to. They limit the
    // tools to the file protocol and to the listed container formats.
    static const QStringList arguments = {
        QStringLiteral("-protocol_whitelist"), QStringLiteral("file"),
        QStringLiteral("-format_whitelist"),
        QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,mp3,ogg,flac,wav"),
    };
    return arguments;
}

bool LocalMediaJob::isCancelled() const
{
    std::lock_guard guard(m_shared->lock);
    return m_shared->stopped;
}

void LocalMediaJob::throwIfCancelled() const
{
    if (isCancelled())
        throw Cancelled();
}

void LocalMediaJob::cancel()
{
    {
        // The flag is set before the children are stopped, so an execute() whose tool is ended by
        // the stop finds it set. The lock is released first, so isCancelled() is not held up while
        // they stop. While an export moves its output into place, cancel() waits here.
        std::lock_guard guard(m_shared->lock);
        m_shared->stopped = true;
    }
    m_shared->children->stop(2s);
}

QByteArray LocalMediaJob::execute(const QString& name, const QStringList& arguments,
                                  const QString& error)
{
    const std::optional<platform::Tool> tool =
        platform::Tool::find(name, m_toolFolders, platform::Tool::Path::Target);
    if (!tool)
        throw Failure(QStringLiteral("Install FFmpeg and FFprobe, then try again."));

    platform::Tool::Run run;
    run.arguments = QStringList {QStringLiteral("-v"), QStringLiteral("error")} + arguments;
    run.environment = platform::Tool::Environment::System;
    run.workingDirectory = platform::temporaryFolder();
    // Puts the tool's error messages into result.output, where the text checks below look for
    // them. The "-v error" above keeps lesser messages out of ffprobe's JSON.
    run.mergeChannels = true;
    run.stop = m_shared->children;
    // Both parameters are captured by reference, so the callback must not be called after
    // execute() has returned.
    if (m_launchObserver)
        run.started = [this, &name, &arguments] { m_launchObserver(name, arguments); };

    throwIfCancelled();
    const platform::Tool::Result result = tool->run(run);
    // Covers a cancel() that arrives between the check above and the launch.
    if (result.start == platform::Tool::Result::Start::Refused)
        throw Cancelled();
    if (!result.ran())
        throw Failure(QStringLiteral("macOS could not start ") + name + QStringLiteral(". Check your installation."));
    const QByteArray& output = result.output;
    // Must come before the status is judged: a tool ended by cancel() would otherwise be reported
    // as a failed export or probe.
    throwIfCancelled();
    // An unknown exit status (a host process that ignores SIGCHLD has its children reaped by
    // the kernel) says nothing about success, so it counts as failed. ffmpeg 5 exits with 0
    // when only its last write fails (the trailer, or the close of the output, on a full
    // disk), leaving a truncated file: that is a failure too, though only its output says so.
    const bool lastWriteFailed = output.contains("Error writing trailer") || output.contains("Error closing file");
    if (result.status == 0 && !lastWriteFailed)
        return output;

    // Lower case makes the searches independent of the tool's capitals. The first match decides
    // the message, and the caller's own sentence is used only when none matches.
    const QString text = QString::fromUtf8(output).toLower();
    if (text.contains(QLatin1String("no space left")))
        throw Failure(QStringLiteral("The destination is full. Free space or choose another folder."));
    if (text.contains(QLatin1String("unknown encoder")))
        throw Failure(QStringLiteral("This copy of FFmpeg needs the H.264 and MP3 encoders."));
    if (text.contains(QLatin1String("permission denied")))
        throw Failure(QStringLiteral("Check access to the source and save folder."));
    throw Failure(error);
}

std::optional<QString> localFilePath(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host != QLatin1String("localhost"))
        return std::nullopt;
    // toLocalFile() would turn a host into a network path, so take the path itself.
    const QString path = url.path(QUrl::FullyDecoded);
    // A URL such as file:song.mp3 has a relative path and is refused. What is returned starts with
    // a slash, so ffmpeg cannot take it for an option.
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return QDir::cleanPath(path);
}

LocalMediaJob::Info LocalMediaJob::probe(const QUrl& file)
{
    const Failure missing(
        QStringLiteral("The saved file is missing or unreadable. Check its location in Finder."));
    const std::optional<QString> path = localFilePath(file);
    if (!path)
        throw missing;
    // Checked before ffprobe runs, so that a missing file gets this message and not the one for
    // unreadable contents.
    const QFileInfo info(*path);
    if (!info.isFile() || !info.isReadable())
        throw missing;

    const QStringList arguments = localInput()
        + QStringList {QStringLiteral("-show_entries"),
                       QStringLiteral("format=duration:stream=codec_type,channels:stream_disposition=attached_pic"),
                       QStringLiteral("-of"), QStringLiteral("json"), QStringLiteral("-i"), *path};
    return parseProbe(execute(QStringLiteral("ffprobe"), arguments,
                              QStringLiteral("Could not read the duration or tracks in this file.")));
}

namespace {

std::optional<int> integerValue(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is tested before the conversion, because converting a double that does not fit an
    // int is undefined. 2.0 gives 2, while 2.5 gives nullopt.
    if (number != std::floor(number) || number < -2147483648.0 || number > 2147483647.0)
        return std::nullopt;
    return int(number);
}

// A cover picture is a video stream whose disposition, an object of integers, says
// attached_pic 1; anything less clear counts as real video.
bool coverPicture(const QJsonObject& stream)
{
    const QJsonValue disposition = stream.value(QLatin1String("disposition"));
    if (!disposition.isObject())
        return false;
    const QJsonObject flags = disposition.toObject();
    for (auto it = flags.begin(); it != flags.end(); ++it)
        if (!integerValue(it.value()))
            return false;
    // A missing attached_pic gives nullopt, which does not equal 1, so the stream counts as video.
    return integerValue(flags.value(QLatin1String("attached_pic"))) == 1;
}

} // namespace

LocalMediaJob::Info LocalMediaJob::parseProbe(const QByteArray& json)
{
    const Failure unreadable(QStringLiteral("Could not read the duration or tracks in this file."));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw unreadable;
    const QJsonObject top = document.object();
    const QJsonValue format = top.value(QLatin1String("format"));
    if (!format.isObject())
        throw unreadable;
    // ffprobe writes the duration as a JSON string, "12.500000", but the channel count as a
    // number, hence the two ways of reading them.
    const QJsonValue durationText = format.toObject().value(QLatin1String("duration"));
    if (!durationText.isString())
        throw unreadable;
    bool numeric = false;
    const double duration = durationText.toString().toDouble(&numeric);
    if (!numeric || !std::isfinite(duration) || duration <= 0)
        throw unreadable;
    const QJsonValue streamsValue = top.value(QLatin1String("streams"));
    if (!streamsValue.isArray())
        throw unreadable;
    const QJsonArray streams = streamsValue.toArray();
    for (const QJsonValue& stream : streams)
        if (!stream.isObject())
            throw unreadable;

    Info info;
    info.duration = duration;
    bool firstAudio = true;
    for (const QJsonValue& value : streams) {
        const QJsonObject stream = value.toObject();
        const QJsonValue type = stream.value(QLatin1String("codec_type"));
        if (!type.isString())
            continue;
        if (type.toString() == QLatin1String("video") && !coverPicture(stream))
            info.video = true;
        if (type.toString() == QLatin1String("audio")) {
            info.audio = true;
            // Only the first audio stream counts, since the export maps 0:a:0. An unreadable count
            // becomes 0, which exportCopy() treats neither as mono nor as stereo.
            if (firstAudio)
                info.channels = integerValue(stream.value(QLatin1String("channels"))).value_or(0);
            firstAudio = false;
        }
    }
    // A file whose only stream is a cover picture ends here too.
    if (!info.video && !info.audio)
        throw Failure(QStringLiteral("No playable video or audio track was found."));
    return info;
}

QString LocalMediaJob::decimal(double value)
{
    // to_chars ignores the C locale, which a desktop session may set to a decimal comma.
    char buffer[400];
    // 1.5 becomes "1.500000". The largest double has 309 digits before the point, so any finite
    // value fits the buffer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (result.ec != std::errc())
        return QStringLiteral("0.000000");
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

QString LocalMediaJob::outputStem(const QString& sourceFileName, const QString& label)
{
    const qsizetype dot = sourceFileName.lastIndexOf(QLatin1Char('.'));
    // Only a dot with text on both sides starts an extension: "a.tar.gz" gives "a.tar", while
    // ".hidden" and "name." stay whole.
    QString stem = dot > 0 && dot < sourceFileName.size() - 1 ? sourceFileName.left(dot) : sourceFileName;
    // The limit is in UTF-8 bytes, as file systems count them. With the longest tool label, "
    // (999)" and ".flac" the name reaches 210 bytes, below the usual limit of 255.
    while (stem.toUtf8().size() > 180) {
        // Whole characters only: never half a surrogate pair or a lone combining mark.
        QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, stem);
        boundaries.toEnd();
        const qsizetype previous = boundaries.toPreviousBoundary();
        // Without an earlier boundary the stem becomes empty, which also ends the loop.
        stem.truncate(previous > 0 ? previous : 0);
    }
    return stem + QStringLiteral(" – ") + label;
}

LocalMediaJob::Failure systemFailure(int error)
{
    // strerror() answers in the locale's encoding, hence fromLocal8Bit().
    return LocalMediaJob::Failure(QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char('.'));
}
