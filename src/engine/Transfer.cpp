/*
 * Carries one yt-dlp job from start() to its last event. start() moves the work to a pool thread,
 * where Run::perform validates, prepares and then blocks on the child, while the output parser
 * turns the child's lines into events that send() posts to the application's thread. cancel() can
 * come while the worker runs; the two share a flag under the lock and the object that stops the
 * child. When perform returns, the flag decides whether the job ends with a cancel event or with
 * perform's message, where no message means success.
 */
#include "Transfer.h"

#include "OutputParser.h"
#include "TransferPrivate.h"
#include "library/OptionValues.h"
#include "platform/ToolFolders.h"
#include "platform/Tool.h"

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
#include <unistd.h>

namespace {

// An empty text means success. A problem with nothing verified is returned alone; with 3 verified
// files it becomes "3 saved · " and the problem. Exit status 0 is not enough for success: at least
// one file must have been verified.
QString resultMessage(const OutputParser& parser, int status, const QString& ytdlp)
{
    // yt-dlp's option parser refused our command line: an older yt-dlp than this program needs.
    if (status == 2 && parser.usageError())
        return Transfer::outdatedMessage(*parser.usageError(), ytdlp);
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

QByteArray playlistText(const QStringList& files)
{
    QString text = QStringLiteral("#EXTM3U\n");
    // Taken by value because the loop edits it; the caller's list keeps the real names.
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
    // O_EXCL makes the open fail when the name exists, even as a dangling symbolic link, so the
    // unlink below can only hit a file created here. The umask narrows 0666.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = true;
    qsizetype written = 0;
    while (ok && written < bytes.size()) {
        // write may take fewer bytes than offered: if it accepts 4096 of 10000, the next round
        // offers the remaining 5904. An interrupted call is repeated; another error or a return of
        // 0 counts as failure.
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n > 0)
            written += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = false;
    }
    // Some file systems report a failed write only at close, so its result counts too.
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
    // The lambda owns a share of the callback and a copy of the event, so a posted event stays
    // valid after the transfer is destroyed.
    QMetaObject::invokeMethod(
        app, [callback = d.callback, event] { (*callback)(event); }, Qt::QueuedConnection);
}

// Runs on the pool thread and returns once yt-dlp has ended. Null means success, otherwise the
// text for the user.
std::optional<QString> Transfer::Private::Run::perform(const Transfer& owner, Private& d)
{
    if (!Transfer::validLink(d.link))
        return QStringLiteral("Paste a supported public HTTPS link.");
    // arguments() writes these values into the command line without testing them again, so this
    // has to come before it.
    if (!Transfer::allowedOptions(d.options))
        return QStringLiteral("Choose a valid format and folder.");

    using platform::Tool;
    const std::optional<Tool> ytdlp = Tool::find(QStringLiteral("yt-dlp"), d.toolFolders);
    const std::optional<Tool> ffmpeg = Tool::find(QStringLiteral("ffmpeg"), d.toolFolders);
    const std::optional<Tool> deno = Tool::find(QStringLiteral("deno"), d.toolFolders);
    const std::optional<Tool> ffprobe = Tool::find(QStringLiteral("ffprobe"), d.toolFolders);
    // ffprobe has to be present too, although only the paths of ffmpeg and deno are passed on.
    if (!ytdlp || !ffmpeg || !deno || !ffprobe)
        return QStringLiteral("Set up the missing tools and retry.");

    const QString folder = d.options.directory;
    if (!QDir().mkpath(folder))
        return QStringLiteral("Cannot create this folder. Choose a writable location.");
    // canonicalFilePath returns an empty string for a path that does not exist, so it must follow
    // mkpath. The parser gets this resolved path, while yt-dlp gets the folder as it was chosen.
    const QString destination = QFileInfo(QDir::cleanPath(folder)).canonicalFilePath();
    if (destination.isEmpty() || !QFileInfo(destination).isDir())
        return QStringLiteral("Cannot create this folder. Choose a writable location.");
    if (::access(QFile::encodeName(destination).constData(), W_OK) != 0)
        return QStringLiteral("Select a writable folder.");

    OutputParser parser(d.options, [&d](const TransferEvent& event) { send(d, event); });
    parser.setDestination(destination);

    Tool::Run run;
    run.arguments = owner.arguments(ffmpeg->path(), deno->path());
    run.environment = Tool::Environment::HomeAndFiles;
    run.workingDirectory = platform::temporaryFolder();
    run.mergeChannels = true;
    run.stop = d.children;
    {
        // A cancel that came before the launch had no child to end, so the flag has to be read
        // here.
        const std::lock_guard guard(d.lock);
        if (d.cancelled)
            return QStringLiteral("Cancelled");
    }
    // A cancel that comes now still reaches the child: the stop refuses the launch or ends it.
    const Tool::Result result = ytdlp->run(run, [&parser](const QString& line) { parser.parse(line); });
    if (!result.ran())
        return result.start == Tool::Result::Start::Refused
                   ? QStringLiteral("Cancelled")
                   : QStringLiteral("Could not start yt-dlp. Check your local tools.");
    const int status = result.status;

    // A run with a non-zero exit gets no playlist file, even if some of its files were saved.
    if (d.options.tune().m3u && d.options.playlist && !parser.files().isEmpty() && status == 0) {
        const QString name = QStringLiteral("Playlist ")
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8)
            + QStringLiteral(".m3u");
        // Avoids a double slash: "/" gives "/Playlist …", "/media" gives "/media/Playlist …". The
        // name is partly random, and if it is already taken the write fails and is reported as a
        // problem.
        const QString path =
            folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
        if (!transferdetail::writeNewFile(path, transferdetail::playlistText(parser.files())))
            parser.setProblem(QStringLiteral("Could not write the M3U playlist."));
    }

    const QString message = resultMessage(parser, status, ytdlp->path());
    if (message.isEmpty())
        return std::nullopt;
    return message;
}

// Every option that reaches the command line must hold one of the values of OptionValues,
// the same the menus offer.
// `codec` is among them because it is written into the output name template as it is.
bool Transfer::allowedOptions(const TransferOptions& options)
{
    // device and spatial are not tested here: arguments() compares them with fixed names and does
    // not write them out. The leading slash makes the folder absolute, so the child's working
    // directory has no say in where media goes.
    const Tuning tune = options.tune();
    return OptionValues::qualities().contains(options.quality)
        && OptionValues::frameRates().contains(tune.fps)
        && OptionValues::bitrates().contains(tune.bitrate)
        && OptionValues::containers().contains(tune.container)
        && OptionValues::audioFormats().contains(tune.audioFormat)
        && OptionValues::rates().contains(tune.rate)
        && OptionValues::retries().contains(tune.retries)
        && OptionValues::codecs().contains(tune.codec)
        && Transfer::languages().contains(tune.language)
        && Transfer::languages().contains(options.subtitles)
        && options.directory.startsWith(QLatin1Char('/'));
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

// Defined here because the header only declares Private, and unique_ptr needs the complete type to
// delete it.
Transfer::~Transfer() = default;

TransferFactory Transfer::factory(const QStringList& toolFolders)
{
    return [toolFolders](const QString& link, const TransferOptions& options,
                         TransferCallback callback) -> std::shared_ptr<RunningTransfer> {
        // make_shared is what lets start() obtain its own shared pointer through weak_from_this.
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
        // Never reset, so a transfer runs once; a retry needs a new one.
        d->started = true;
    }
    // A job spends its run waiting on its child, so it gets a thread of its own rather than
    // a place in the pool's queue behind other waiting jobs.
    QThreadPool* pool = QThreadPool::globalInstance();
    // Must be paired with startOnReservedThread, which gives the reservation back.
    pool->reserveThread();
    pool->startOnReservedThread([self = std::move(self)] {
        const std::optional<QString> message = Private::Run::perform(*self, *self->d);
        bool cancelled = false;
        {
            // Read after perform returns, because a child ended by a cancel looks like a failed
            // one. A cancel that arrives just after a successful download is still reported as a
            // cancel.
            const std::lock_guard guard(self->d->lock);
            cancelled = self->d->cancelled;
        }
        Private::Run::send(*self->d, cancelled ? TransferEvent::cancel() : TransferEvent::finished(message));
    });
}

void Transfer::cancel()
{
    {
        const std::lock_guard guard(d->lock);
        // Set before the child is stopped: in the other order the worker could see the child end,
        // find the flag still false and report a failure.
        d->cancelled = true;
    }
    d->children->stop(std::chrono::milliseconds(2000));
}
