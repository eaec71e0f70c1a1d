#include "Transfer.h"

#include "OutputParser.h"
#include "TransferPrivate.h"
#include "platform/ToolFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace {

template <typename T>
bool oneOf(const T& value, std::initializer_list<T> allowed)
{
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

bool oneOf(const QString& value, std::initializer_list<const char*> allowed)
{
    return std::any_of(allowed.begin(), allowed.end(),
                       [&](const char* text) { return value == QString::fromUtf8(text); });
}

// Every option that reaches the command line must hold one of the values the menus offer.
// `codec` is among them because it is written into the output name template as it is.
bool allowedOptions(const TransferOptions& options)
{
    const Tuning tune = options.tune();
    return oneOf<qint64>(options.quality, {0, 144, 240, 360, 480, 720, 1080, 1440, 2160, 4320})
        && oneOf<qint64>(tune.fps, {0, 24, 25, 30, 48, 50, 60, 120})
        && oneOf<qint64>(tune.bitrate, {0, 96, 128, 192, 256, 320})
        && oneOf(tune.container, {"Auto", "MP4", "MKV"})
        && oneOf(tune.audioFormat, {"mp3", "m4a", "opus", "flac", "wav"})
        && oneOf<qint64>(tune.rate, {0, 1, 2, 4, 10, 25, 50, 100})
        && oneOf<qint64>(tune.retries, {0, 1, 3, 5, 10})
        && oneOf(tune.codec, {"Auto", "H.264", "HEVC", "VP9", "AV1"})
        && Transfer::languages().contains(tune.language)
        && Transfer::languages().contains(options.subtitles)
        && options.directory.startsWith(QLatin1Char('/'));
}

QString resultMessage(const OutputParser& parser, int status)
{
    // yt-dlp's option parser refused our command line: an older yt-dlp than this program needs.
    if (status == 2 && parser.usageError())
        return Transfer::outdatedMessage(*parser.usageError());
    const std::optional<QString>& problem = parser.problem();
    if (problem && parser.verified() < 1)
        return *problem;
    if (problem)
        return QString::number(parser.verified()) + QStringLiteral(" saved · ") + *problem;
    if (status == 0 && parser.verified() >= 1)
        return {};
    return QStringLiteral("No matching media was saved. Check the link, connection and quality.");
}

} // namespace

namespace transferdetail {

QList<std::pair<QString, QString>> childEnvironment(const QStringList& folders)
{
    return {
        {QStringLiteral("HOME"), QDir::homePath()},
        {QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8")},
        {QStringLiteral("PATH"), platform::childPath(folders)},
        {QStringLiteral("TMPDIR"), QDir::tempPath()},
        {QStringLiteral("PYTHONUTF8"), QStringLiteral("1")},
    };
}

QByteArray playlistText(const QStringList& files)
{
    QString text = QStringLiteral("#EXTM3U\n");
    for (QString path : files) {
        path.replace(QLatin1Char('\n'), QLatin1Char(' '));
        path.replace(QLatin1Char('\r'), QLatin1Char(' '));
        text += path + QLatin1Char('\n');
    }
    return text.toUtf8();
}

bool writeNewFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = true;
    qsizetype written = 0;
    while (ok && written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n > 0)
            written += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = false;
    }
    if (::close(fd) != 0)
        ok = false;
    if (!ok)
        ::unlink(name.constData()); // ours: O_EXCL made it
    return ok;
}

} // namespace transferdetail

// The parts of the run that touch the job's private state.
struct Transfer::Private::Run {
    static std::optional<QString> perform(const Transfer& owner, Private& d);
    static void send(const Private& d, const TransferEvent& event);
};

void Transfer::Private::Run::send(const Private& d, const TransferEvent& event)
{
    // Posted events of one sender reach the main thread in the order they were posted.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !d.callback || !*d.callback)
        return;
    QMetaObject::invokeMethod(
        app, [callback = d.callback, event] { (*callback)(event); }, Qt::QueuedConnection);
}

std::optional<QString> Transfer::Private::Run::perform(const Transfer& owner, Private& d)
{
    if (!Transfer::validLink(d.link))
        return QStringLiteral("Paste a supported public HTTPS link.");
    if (!allowedOptions(d.options))
        return QStringLiteral("Choose a valid format and folder.");

    const QStringList folders = d.toolFolders.isEmpty() ? platform::toolFolders() : d.toolFolders;
    const std::optional<QString> ytdlp = Transfer::executable(QStringLiteral("yt-dlp"), folders);
    const std::optional<QString> ffmpeg = Transfer::executable(QStringLiteral("ffmpeg"), folders);
    const std::optional<QString> deno = Transfer::executable(QStringLiteral("deno"), folders);
    const std::optional<QString> ffprobe = Transfer::executable(QStringLiteral("ffprobe"), folders);
    if (!ytdlp || !ffmpeg || !deno || !ffprobe)
        return QStringLiteral("Set up the missing tools and retry.");

    const QString folder = d.options.directory;
    if (!QDir().mkpath(folder))
        return QStringLiteral("Cannot create this folder. Choose a writable location.");
    const QString destination = QFileInfo(QDir::cleanPath(folder)).canonicalFilePath();
    if (destination.isEmpty() || !QFileInfo(destination).isDir())
        return QStringLiteral("Cannot create this folder. Choose a writable location.");
    if (::access(QFile::encodeName(destination).constData(), W_OK) != 0)
        return QStringLiteral("Select a writable folder.");

    OutputParser parser(d.options, [&d](const TransferEvent& event) { send(d, event); });
    parser.setDestination(destination);

    platform::ChildSpec spec;
    spec.program = *ytdlp;
    spec.arguments = owner.arguments(*ffmpeg, *deno);
    spec.workingDirectory = QDir::tempPath();
    spec.environment = transferdetail::childEnvironment(folders);
    spec.mergeChannels = true;

    platform::ChildProcess child(d.children);
    {
        const std::lock_guard guard(d.lock);
        if (d.cancelled)
            return QStringLiteral("Cancelled");
    }
    // A cancel that comes now still reaches the child: the stop refuses the launch or ends it.
    if (!child.start(spec))
        return child.refused() ? QStringLiteral("Cancelled")
                               : QStringLiteral("Could not start yt-dlp. Check your local tools.");

    child.readLines([&parser](const QString& line) { parser.parse(line); });
    const int status = child.wait();

    if (d.options.tune().m3u && d.options.playlist && !parser.files().isEmpty() && status == 0) {
        const QString name = QStringLiteral("Playlist ")
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8)
            + QStringLiteral(".m3u");
        const QString path =
            folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
        if (!transferdetail::writeNewFile(path, transferdetail::playlistText(parser.files())))
            parser.setProblem(QStringLiteral("Could not write the M3U playlist."));
    }

    const QString message = resultMessage(parser, status);
    if (message.isEmpty())
        return std::nullopt;
    return message;
}

Transfer::Transfer(QString link, TransferOptions options, TransferCallback callback,
                   QStringList toolFolders)
    : d(std::make_unique<Private>())
{
    d->link = std::move(link);
    d->options = std::move(options);
    d->callback = std::make_shared<const TransferCallback>(std::move(callback));
    d->toolFolders = std::move(toolFolders);
}

Transfer::~Transfer() = default;

TransferFactory Transfer::factory(const QStringList& toolFolders)
{
    return [toolFolders](const QString& link, const TransferOptions& options,
                         TransferCallback callback) -> std::shared_ptr<RunningTransfer> {
        return std::make_shared<Transfer>(link, options, std::move(callback), toolFolders);
    };
}

void Transfer::start()
{
    // The run keeps the transfer alive until its finished event is handed over, so only a
    // transfer owned by a shared pointer can run.
    std::shared_ptr<Transfer> self = weak_from_this().lock();
    Q_ASSERT(self);
    if (!self)
        return;
    {
        const std::lock_guard guard(d->lock);
        if (d->started)
            return;
        d->started = true;
    }
    // A job spends its run waiting on its child, so it gets a thread of its own rather than
    // a place in the pool's queue behind other waiting jobs.
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->reserveThread();
    pool->startOnReservedThread([self = std::move(self)] {
        std::optional<QString> message = Private::Run::perform(*self, *self->d);
        {
            const std::lock_guard guard(self->d->lock);
            if (self->d->cancelled)
                message = QStringLiteral("Cancelled");
        }
        Private::Run::send(*self->d, TransferEvent::finished(message));
    });
}

void Transfer::cancel()
{
    {
        const std::lock_guard guard(d->lock);
        d->cancelled = true;
    }
    d->children->stop(std::chrono::milliseconds(2000));
}
