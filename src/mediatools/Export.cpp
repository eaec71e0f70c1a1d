#include "LocalMediaJob.h"

#include "JobInternals.h"
#include "SampleIo.h"

#include "platform/ExclusiveRename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

enum class Kind { clip, mp3, processed };

// Removes `name` inside the folder `at`, and everything in it when it is a folder; never
// through a link.
void removeTree(int at, const char* name)
{
    if (::unlinkat(at, name, 0) == 0 || errno == ENOENT)
        return;
    const int folder = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0) {
        if (DIR* entries = ::fdopendir(folder)) {
            while (const dirent* entry = ::readdir(entries)) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    removeTree(::dirfd(entries), entry->d_name);
            }
            ::closedir(entries);
        } else {
            ::close(folder);
        }
    }
    ::unlinkat(at, name, AT_REMOVEDIR);
}

// The hidden folder in the destination where an export does all its work; removed with
// everything in it on every way out, so nothing half-made is ever left beside the user's files.
// The destination is held open, so the folder is found even if the user moves or renames the
// destination meanwhile.
class WorkFolder {
public:
    explicit WorkFolder(const QString& parent)
        : m_name(QFile::encodeName(QStringLiteral(".ostrel-")
                                   + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()))
        , m_path(parent + QLatin1Char('/') + QFile::decodeName(m_name))
    {
        const QByteArray name = QFile::encodeName(m_path);
        if (::mkdir(name.constData(), 0700) != 0) {
            m_path.clear();
            throw LocalMediaJob::Failure(QStringLiteral(
                "Could not prepare the save folder. Check permissions and available space."));
        }
        // The umask may only have narrowed it; make sure it is exactly owner-only.
        ::chmod(name.constData(), 0700);
        m_parent = ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~WorkFolder()
    {
        if (m_path.isEmpty())
            return;
        if (m_parent < 0) {
            QDir(m_path).removeRecursively();
            return;
        }
        removeTree(m_parent, m_name.constData());
        ::close(m_parent);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    QString file(const QString& name) const { return m_path + QLatin1Char('/') + name; }
    const QString& path() const { return m_path; }

private:
    QByteArray m_name;
    QString m_path;
    int m_parent = -1;
};

// The decode, run on a thread of its own, while the processing reads the samples that it has
// written so far: ffmpeg writes its plain output file as ever and never waits for the reader.
// The processing learns of new samples from the work folder's change notices and of the end
// from the decode thread, so it never waits longer than ffmpeg takes.
class DecodeFeed final : public sampleio::Feed {
public:
    DecodeFeed(const QString& folder, std::function<void()> decode)
        : m_notices(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
        , m_ended(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        if (m_notices < 0 || m_ended < 0
            || ::inotify_add_watch(m_notices, QFile::encodeName(folder).constData(),
                                   IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO)
                < 0)
            return; // streaming() says so; the export then decodes first
        try {
            m_thread = std::thread([this, decode = std::move(decode)] {
                try {
                    decode();
                } catch (...) {
                    m_error = std::current_exception();
                }
                const std::uint64_t one = 1;
                while (::write(m_ended, &one, sizeof one) < 0 && errno == EINTR) {
                }
            });
        } catch (const std::system_error&) {
            // No thread to spare: streaming() says so, as above.
        }
    }
    ~DecodeFeed() override
    {
        if (m_thread.joinable())
            m_thread.join();
        if (m_notices >= 0)
            ::close(m_notices);
        if (m_ended >= 0)
            ::close(m_ended);
    }
    DecodeFeed(const DecodeFeed&) = delete;
    DecodeFeed& operator=(const DecodeFeed&) = delete;

    bool streaming() const { return m_thread.joinable() || m_finished; }

    bool waitForMore() override
    {
        if (m_finished)
            return false;
        pollfd watched[2] = {{m_notices, POLLIN, 0}, {m_ended, POLLIN, 0}};
        int ready;
        while ((ready = ::poll(watched, 2, -1)) < 0 && errno == EINTR) {
        }
        if (ready < 0 || (watched[1].revents & POLLIN)) {
            // Whatever it wrote is there now: one more read finds the true end.
            m_finished = true;
            finish();
            return true;
        }
        char notices[4096];
        while (::read(m_notices, notices, sizeof notices) > 0) {
        }
        return true;
    }

    // Waits for the decode to end; throws what ended it, if anything did.
    void finish()
    {
        if (m_thread.joinable())
            m_thread.join();
        if (m_error) {
            const std::exception_ptr error = m_error;
            m_error = nullptr;
            std::rethrow_exception(error);
        }
    }

    // Waits until ffmpeg has made its output file, or has ended without it.
    void waitForFile(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        while (::access(name.constData(), F_OK) != 0 && waitForMore()) {
        }
    }

private:
    int m_notices;
    int m_ended;
    std::thread m_thread;
    std::exception_ptr m_error;
    bool m_finished = false;
};

// Removes a file on a thread of its own, and waits for that when it goes; the work folder's
// removal afterwards takes whatever it could not.
class SampleRemover {
public:
    explicit SampleRemover(const QString& path)
        : m_name(QFile::encodeName(path))
    {
        if (m_name.isEmpty())
            return;
        try {
            m_thread = std::thread([name = m_name] { ::unlink(name.constData()); });
        } catch (const std::system_error&) {
            ::unlink(m_name.constData());
        }
    }
    ~SampleRemover()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    SampleRemover(const SampleRemover&) = delete;
    SampleRemover& operator=(const SampleRemover&) = delete;

private:
    QByteArray m_name;
    std::thread m_thread;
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
        const QString decodeFailed = QStringLiteral("Could not decode the first audio track.");

        // The processing follows the decode instead of waiting for its end. Its outcome is the
        // same as if the two had run one after the other, failures included: a failed decode
        // is reported as such, whatever the processing made of the samples it had.
        Separation result;
        {
            DecodeFeed feed(work.path(), [&] { execute(ffmpeg, decode, decodeFailed); });
            if (!feed.streaming()) {
                execute(ffmpeg, decode, decodeFailed);
                result = separate(samples, *tool, mono);
            } else {
                try {
                    feed.waitForFile(samples);
                    result = separate(samples, *tool, mono, &feed);
                } catch (...) {
                    feed.finish();
                    throw;
                }
                feed.finish();
            }
        }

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

    // The samples are no longer needed once encoded. Freeing a file of this size takes the
    // system a noticeable moment at long lengths, so it is removed while the output is probed.
    const SampleRemover remover(kind == Kind::processed ? work.file(QStringLiteral("working.f32")) : QString());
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
