#include "LocalMediaJob.h"

#include "JobInternals.h"

#include "platform/ExclusiveRename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <sys/stat.h>

namespace {

enum class Kind { clip, mp3, processed };

// The hidden folder in the destination where an export does all its work; removed with
// everything in it on every way out, so nothing half-made is ever left beside the user's files.
class WorkFolder {
public:
    explicit WorkFolder(const QString& parent)
        : m_path(parent + QStringLiteral("/.ostrel-")
                 + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
    {
        const QByteArray name = QFile::encodeName(m_path);
        if (::mkdir(name.constData(), 0700) != 0) {
            m_path.clear();
            throw LocalMediaJob::Failure(QStringLiteral(
                "Could not prepare the save folder. Check permissions and available space."));
        }
        // The umask may only have narrowed it; make sure it is exactly owner-only.
        ::chmod(name.constData(), 0700);
    }
    ~WorkFolder()
    {
        if (!m_path.isEmpty())
            QDir(m_path).removeRecursively();
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    QString file(const QString& name) const { return m_path + QLatin1Char('/') + name; }

private:
    QString m_path;
};

QString nameWithCopy(const QString& stem, int copy, const QString& extension)
{
    QString name = stem;
    if (copy > 1)
        name += QStringLiteral(" (") + QString::number(copy) + QLatin1Char(')');
    return name + QLatin1Char('.') + extension;
}

} // namespace

QUrl LocalMediaJob::exportCopy(const QUrl& source, const QUrl& folder, bool audioOnly, double start,
                               double end, std::optional<AudioTool> tool)
{
    const Info info = probe(source);
    // probe() accepted the URL, so it has a local path.
    const QString sourcePath = *localFilePath(source);

    if (!(std::isfinite(start) && std::isfinite(end) && start >= 0 && start < info.duration
          && end > start && end <= info.duration + 0.0005))
        throw Failure(QStringLiteral("Choose a start and end within the recording."));
    if (tool && stereoRequired(*tool) && info.channels != 2)
        throw Failure(QStringLiteral(
            "This tool needs two distinct stereo channels. Try Extract Voice for mono speech."));
    const Kind kind = tool ? Kind::processed : audioOnly ? Kind::mp3 : Kind::clip;
    if (kind == Kind::clip ? !info.video : !info.audio)
        throw Failure(QStringLiteral("The selected track is unavailable."));

    const std::optional<QString> folderPath = localFilePath(folder);
    const QFileInfo folderInfo(folderPath.value_or(QString()));
    if (!folderPath || !folderInfo.isDir() || !folderInfo.isWritable())
        throw Failure(QStringLiteral("Choose a writable save folder."));

    const QString extension = kind == Kind::clip  ? QStringLiteral("mp4")
                              : kind == Kind::mp3 ? QStringLiteral("mp3")
                                                  : QStringLiteral("flac");
    const QString label = kind == Kind::clip  ? QStringLiteral("Clip")
                          : kind == Kind::mp3 ? QStringLiteral("Audio")
                                              : title(*tool);

    const WorkFolder work(*folderPath);
    const QString temporary = work.file(QStringLiteral("export.") + extension);

    // Every path handed to ffmpeg is absolute, so no name can pass for an option or a protocol.
    QStringList head = {QStringLiteral("-nostdin"), QStringLiteral("-n")};
    if (start > 0)
        head << QStringLiteral("-ss") << decimal(start);
    head << localInput() << QStringLiteral("-i") << sourcePath << QStringLiteral("-t")
         << decimal(std::min(end, info.duration) - start) << QStringLiteral("-map_metadata")
         << QStringLiteral("-1") << QStringLiteral("-map_chapters") << QStringLiteral("-1");
    const QString exportFailed =
        QStringLiteral("Could not export this section. Try a longer range or another file.");
    const QString ffmpeg = QStringLiteral("ffmpeg");

    switch (kind) {
    case Kind::clip:
        execute(ffmpeg,
                head + QStringList {QStringLiteral("-map"), QStringLiteral("0:V:0"),
                                    QStringLiteral("-map"), QStringLiteral("0:a:0?"),
                                    QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                    QStringLiteral("-preset"), QStringLiteral("veryfast"),
                                    QStringLiteral("-threads"), QStringLiteral("4"),
                                    QStringLiteral("-crf"), QStringLiteral("18"),
                                    QStringLiteral("-vf"), QStringLiteral("pad=ceil(iw/2)*2:ceil(ih/2)*2"),
                                    QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                                    QStringLiteral("-c:a"), QStringLiteral("aac"),
                                    QStringLiteral("-b:a"), QStringLiteral("192k"),
                                    QStringLiteral("-movflags"), QStringLiteral("+faststart"),
                                    temporary},
                exportFailed);
        break;
    case Kind::mp3:
        execute(ffmpeg,
                head + QStringList {QStringLiteral("-map"), QStringLiteral("0:a:0"),
                                    QStringLiteral("-vn"), QStringLiteral("-c:a"),
                                    QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
                                    QStringLiteral("192k"), temporary},
                exportFailed);
        break;
    case Kind::processed: {
        const QString samples = work.file(QStringLiteral("working.f32"));
        const bool mono = info.channels == 1;
        QStringList decode = head;
        decode << QStringLiteral("-map") << QStringLiteral("0:a:0") << QStringLiteral("-vn")
               << QStringLiteral("-ar") << QStringLiteral("48000") << QStringLiteral("-ac")
               << QStringLiteral("2");
        if (mono)
            decode << QStringLiteral("-af") << QStringLiteral("pan=stereo|c0=c0|c1=c0");
        decode << QStringLiteral("-f") << QStringLiteral("f32le") << samples;
        execute(ffmpeg, decode, QStringLiteral("Could not decode the first audio track."));

        const Separation result = separate(samples, *tool, mono);

        execute(ffmpeg,
                {QStringLiteral("-nostdin"), QStringLiteral("-n"),
                 QStringLiteral("-protocol_whitelist"), QStringLiteral("file"),
                 QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-ar"),
                 QStringLiteral("48000"), QStringLiteral("-ac"), QString::number(result.channels),
                 QStringLiteral("-i"), samples, QStringLiteral("-af"),
                 QStringLiteral("volume=") + decimal(double(result.gain)), QStringLiteral("-c:a"),
                 QStringLiteral("flac"), QStringLiteral("-sample_fmt"), QStringLiteral("s32"),
                 QStringLiteral("-bits_per_raw_sample"), QStringLiteral("24"), temporary},
                exportFailed);
        break;
    }
    }

    const Info made = probe(QUrl::fromLocalFile(temporary));
    const bool complete = kind == Kind::clip ? made.video && (made.audio || !info.audio)
                                             : made.audio && !made.video;
    if (!complete)
        throw Failure(QStringLiteral("The export is missing a track. Try another range."));

    const QString stem = outputStem(QFileInfo(sourcePath).fileName(), label);
    QString saved;
    {
        // Held over the whole loop: a job cancelled before this point never moves its output
        // into place, and one that did is past cancelling.
        std::lock_guard guard(m_shared->lock);
        if (m_shared->stopped)
            throw Cancelled();
        for (int copy = 1; copy <= 999 && saved.isEmpty(); ++copy) {
            const QString candidate = *folderPath + QLatin1Char('/') + nameWithCopy(stem, copy, extension);
            const int error = platform::exclusiveRename(temporary, candidate);
            if (error == 0)
                saved = candidate;
            else if (error != EEXIST)
                throw Failure(QStringLiteral("Could not save this file. Choose a different folder."));
        }
    }
    if (saved.isEmpty())
        throw Failure(QStringLiteral("There are too many copies here. Choose another folder."));
    return QUrl::fromLocalFile(saved);
}
