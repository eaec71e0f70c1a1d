/*
 * Describes a saved media file in one line of text and, for video, takes a small JPEG from it. A
 * path must first pass playable; inspect then has ffprobe report on the file, readProbe turns that
 * JSON into facts, a duration and a video stream index, and ffmpeg uses the last two to pick the
 * frame. Facts are needed for a preview, but a failed preview leaves the facts standing. Both
 * tools go through run, which sets their limits. Calls share only constant tables and compiled
 * patterns.
 */
#include "library/MediaFacts.h"

#include "platform/ToolFolders.h"
#include "platform/Tool.h"
#include "platform/UrlComponents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// Counts for each tool run on its own: one inspect can start three, ffprobe once and ffmpeg twice.
constexpr int watchdogMs = 12000;
constexpr qint64 outputLimit = 1048576;
// In seconds. The bound also keeps the rounded value in durationText well within qint64.
constexpr double longestDuration = 3.1536e8;

const QSet<QString>& extensions()
{
    // Lower case and without the dot, because playable lowers the suffix before it looks here.
    static const QSet<QString> set = {
        QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mov"),
        QStringLiteral("mkv"), QStringLiteral("webm"), QStringLiteral("mp3"),
        QStringLiteral("m4a"), QStringLiteral("opus"), QStringLiteral("ogg"),
        QStringLiteral("flac"), QStringLiteral("wav"),
    };
    return set;
}

// ffprobe and ffmpeg may open only plain files, and only in the containers we save.
QStringList inputRestriction()
{
    // ffprobe and ffmpeg apply an option to the next input, so callers must put this list before
    // -i. The formats are demuxer names, not extensions: m4v is read by the mov family and opus by
    // ogg. An extension added to extensions() needs its demuxer here too, or the tools refuse the
    // file.
    return {QStringLiteral("-protocol_whitelist"), QStringLiteral("file"),
            QStringLiteral("-format_whitelist"),
            QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,mp3,ogg,flac,wav")};
}

// Kernel file system magic numbers of network and cluster file systems.
constexpr unsigned long networkFileSystems[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x73757245,  // Coda
    0x564C,      // NCP
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x00C36400,  // Ceph
    0x01021997,  // 9p
    0x0BD00BD0,  // Lustre
    0x47504653,  // GPFS
    0xAAD7AAEA,  // PanFS
    0x013111A8,  // IBRIX
    0x19830326,  // OrangeFS / PVFS2
};
// Every FUSE mount reports this one number, whether its data is local or remote, so onLocalVolume
// has to look up the mount type as well.
constexpr unsigned long fuseMagic = 0x65735546;

// FUSE file systems that reach over the network, by their mount type suffix ("fuse.<name>").
const QSet<QString>& networkFuse()
{
    static const QSet<QString> set = {
        QStringLiteral("sshfs"),      QStringLiteral("rclone"),    QStringLiteral("s3fs"),
        QStringLiteral("gcsfuse"),    QStringLiteral("curlftpfs"), QStringLiteral("davfs"),
        QStringLiteral("gvfsd-fuse"), QStringLiteral("smbnetfs"),  QStringLiteral("glusterfs"),
        QStringLiteral("cephfs"),     QStringLiteral("ceph-fuse"), QStringLiteral("moosefs"),
        QStringLiteral("mfs"),        QStringLiteral("lizardfs"),  QStringLiteral("juicefs"),
        QStringLiteral("httpfs"),     QStringLiteral("httpdirfs"), QStringLiteral("goofys"),
        QStringLiteral("blobfuse"),   QStringLiteral("blobfuse2"), QStringLiteral("onedriver"),
        QStringLiteral("google-drive-ocamlfuse"), QStringLiteral("seaweedfs"),
    };
    return set;
}

// Undoes the octal escapes of /proc/self/mountinfo ("\040" for a space and so on).
QByteArray unescapeMountField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // An escape needs three characters after the backslash. For "\040" the octal digits give
        // 32, a space, and the index moves on by three, with the loop adding the fourth step.
        // Anything that does not parse as octal is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return out;
}

// The mount type ("fuse.sshfs", "ext4", …) of the longest mount point holding `path`.
QString mountType(const QByteArray& path)
{
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    if (!info.open(QIODevice::ReadOnly))
        return {};
    QString best;
    qsizetype bestLength = -1;
    while (!info.atEnd()) {
        const QByteArray line = info.readLine().trimmed();
        const QList<QByteArray> fields = line.split(' ');
        // The number of optional fields before the lone "-" varies from line to line, so the type
        // is found from the dash and not by a fixed position. The mount point comes before them
        // and is the fifth field throughout.
        const qsizetype dash = fields.indexOf(QByteArray("-"));
        if (fields.size() < 5 || dash < 0 || dash + 1 >= fields.size())
            continue;
        const QByteArray mountPoint = unescapeMountField(fields[4]);
        // The added slash keeps /mnt/ab from counting as inside /mnt/a. The root is tested by
        // itself, since "/" plus a slash would match no ordinary path.
        const bool inside = mountPoint == "/"
                            || path == mountPoint
                            || path.startsWith(mountPoint + '/');
        // Mounts nest: for /home/u/nas/x.mp4 both / and /home/u/nas hold the path, and the longer
        // one is where the file lives.
        if (inside && mountPoint.size() > bestLength) {
            bestLength = mountPoint.size();
            best = QString::fromUtf8(fields[dash + 1]);
        }
    }
    return best;
}

bool onLocalVolume(const QByteArray& path)
{
    struct statfs fs {};
    // A volume that cannot be queried counts as not local.
    if (::statfs(path.constData(), &fs) != 0)
        return false;
    // The type field may be signed and wider than 32 bits. Cutting it to an unsigned 32-bit value
    // first keeps a magic with its top bit set, such as 0xFF534D42, from being sign-extended and
    // missing its table entry.
    const auto type = static_cast<unsigned long>(static_cast<unsigned int>(fs.f_type));
    for (const unsigned long network : networkFileSystems)
        if (type == network)
            return false;
    if (type == fuseMagic) {
        const QString mount = mountType(path);
        // Dropping the five characters of "fuse." leaves the name as the set has it: "fuse.sshfs"
        // is looked up as "sshfs".
        if (mount.startsWith(QLatin1String("fuse.")) && networkFuse().contains(mount.mid(5)))
            return false;
    }
    return true;
}

// The local path a playable candidate names: an absolute path as it is, or a file URL that
// carries nothing but a path. Empty when refused.
QString checkedPath(const QString& text)
{
    QString path;
    if (text.startsWith(QLatin1Char('/'))) {
        path = text;
    } else {
        const auto url = platform::UrlComponents::parse(text);
        if (!url || !url->scheme() || url->scheme()->toLower() != QLatin1String("file"))
            return {};
        // An absent host, an empty one and "localhost" all mean this machine; a file URL that
        // names another host is refused.
        const QString host = url->host().value_or(QString()).toLower();
        if (!host.isEmpty() && host != QLatin1String("localhost"))
            return {};
        if (url->encodedUser() || url->encodedPassword() || url->port() || url->encodedQuery()
            || url->encodedFragment())
            return {};
        path = url->path();
    }
    // Applies to plain paths and URL paths alike. A null character has to be refused because the C
    // calls made later would end the name there and test a different file.
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("//"))
        || path.contains(QChar(0)))
        return {};
    return path;
}

QString shortest(double value)
{
    // The fewest digits that read back as the same double, so 29.97 is written as "29.97" without
    // a tail of binary noise.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Decimal units as a file manager shows sizes: bytes and KB whole, MB with one decimal,
// GB and larger with two; trailing zeros dropped.
QString fileSize(qint64 bytes)
{
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return QString::number(bytes) + QStringLiteral(" bytes");
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    static const int decimals[] = {0, 1, 2, 2, 2, 2};
    double value = double(bytes);
    for (int unit = 0; unit < 6; ++unit) {
        value /= 1000.0;
        const double scale = std::pow(10.0, decimals[unit]);
        const double rounded = std::round(value * scale) / scale;
        // The rounded value decides the unit, so 999,999 bytes does not become "1000 KB": 999.999
        // rounds to 1000, the loop goes on, and the result is "1 MB". The unrounded value is
        // carried along, so rounding errors do not add up. The last unit takes whatever is left.
        if (rounded < 1000.0 || unit == 5) {
            QString text = QString::number(rounded, 'f', decimals[unit]);
            // Zeros are dropped only behind a decimal point; without this test "120 KB" would turn
            // into "12 KB".
            if (text.contains(QLatin1Char('.'))) {
                while (text.endsWith(QLatin1Char('0')))
                    text.chop(1);
                if (text.endsWith(QLatin1Char('.')))
                    text.chop(1);
            }
            return text + QLatin1Char(' ') + QLatin1String(units[unit]);
        }
    }
    return {};
}

// A JSON number that is an integer (no fraction, within range).
std::optional<qint64> integer(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Doubles hold each whole number up to 2^53, a little over 9.0e15, so below this bound the
    // conversion is exact.
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 9.0e15)
        return std::nullopt;
    return qint64(number);
}

// A string holding a whole decimal number, as an integer parse of the text would accept it.
std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    // ffprobe writes size and bit rate as JSON strings, unlike height and index, which are numbers
    // and go through integer().
    if (!value.isString())
        return std::nullopt;
    static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = value.toString();
    if (!form.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    // The pattern does not limit the number of digits; a number too large for qint64 fails here
    // and gives none.
    const qint64 number = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

std::optional<double> decimalNumber(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

std::optional<QString> frameRate(const QJsonObject& stream)
{
    // The average rate is preferred and the second key is a fallback. ffprobe writes "0/0" for a
    // rate it does not know; the zero denominator then leads on to the next key.
    for (const char* key : {"avg_frame_rate", "r_frame_rate"}) {
        const QString text = stream.value(QLatin1String(key)).toString();
        if (text.isEmpty())
            continue;
        const QStringList pieces = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (pieces.size() != 2)
            continue;
        const auto n = decimalNumber(pieces[0]);
        const auto d = decimalNumber(pieces[1]);
        if (!n || !d || !std::isfinite(*n) || !std::isfinite(*d) || *d <= 0)
            continue;
        const double rate = *n / *d;
        if (!std::isfinite(rate) || rate <= 0 || rate > 1000)
            continue;
        // Two decimals at most: 30000/1001 is 29.97003 and gives "29.97 fps", while 25/1 is whole
        // and gives "25 fps".
        const double rounded = std::round(rate * 100.0) / 100.0;
        const QString written = std::floor(rounded) == rounded
                                    ? QString::number(qint64(rounded))
                                    : shortest(rounded);
        return written + QStringLiteral(" fps");
    }
    return std::nullopt;
}

QString durationText(double seconds)
{
    // Rounding comes before the split into fields, so 59.6 seconds reads "01:00" and not "00:60",
    // and 3599.5 moves on to the form with hours, "01:00:00".
    const auto total = qint64(std::round(seconds));
    if (total < 3600)
        return QString::asprintf("%02lld:%02lld", total / 60, total % 60);
    return QString::asprintf("%02lld:%02lld:%02lld", total / 3600, (total / 60) % 60, total % 60);
}

// Runs ffprobe or ffmpeg and gives its standard output; none on any failure. Bounded by the
// watchdog (killed after 12 s) and by the output limit (terminated beyond 1 MiB).
std::optional<QByteArray> run(const QString& name, const QStringList& arguments,
                              const QStringList& folders,
                              const std::shared_ptr<platform::ChildStop>& stop)
{
    const std::optional<platform::Tool> tool = platform::Tool::find(name, folders, platform::Tool::Path::Target);
    if (!tool)
        return std::nullopt;

    platform::Tool::Run run;
    run.arguments = QStringList{QStringLiteral("-v"), QStringLiteral("error")} + arguments;
    run.environment = platform::Tool::Environment::System;
    run.workingDirectory = platform::temporaryFolder();
    // The output is parsed as JSON or checked as a JPEG, so error messages must not be mixed into
    // it.
    run.mergeChannels = false;
    run.watchdog = std::chrono::milliseconds(watchdogMs);
    run.watchdogKills = true;
    run.outputLimit = outputLimit;
    run.excess = platform::Tool::Excess::EndsTheRun;
    run.stop = stop;

    const platform::Tool::Result result = tool->run(run);
    // Both callers need bytes to work on, so a run that succeeds without output counts as a
    // failure.
    if (!result.succeeded() || result.output.isEmpty())
        return std::nullopt;
    return result.output;
}

} // namespace

bool MediaFacts::playable(const QString& path)
{
    const QString local = checkedPath(path);
    if (local.isEmpty())
        return false;
    if (!extensions().contains(QFileInfo(local).suffix().toLower()))
        return false;
    const QByteArray native = QFile::encodeName(local);
    struct stat status {};
    // lstat does not follow a symbolic link at the end of the path, so a link is refused along
    // with folders, pipes and empty files.
    if (::lstat(native.constData(), &status) != 0 || !S_ISREG(status.st_mode)
        || status.st_size <= 0)
        return false;
    if (::access(native.constData(), R_OK) != 0)
        return false;
    // There are no alias files here; what remains is that the file lives on a local volume.
    return onLocalVolume(native);
}

std::optional<MediaFacts::Probe> MediaFacts::readProbe(const QByteArray& output, const QString& extension)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(output, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    if (!root.value(QLatin1String("format")).isObject())
        return std::nullopt;
    const QJsonObject format = root.value(QLatin1String("format")).toObject();

    // Size and duration are required: without either there are no facts at all. Height, frame rate
    // and bit rate, further down, are merely left out of the text when they are missing.
    const auto size = wholeNumber(format.value(QLatin1String("size")));
    if (!size || *size < 1)
        return std::nullopt;
    const QJsonValue durationValue = format.value(QLatin1String("duration"));
    if (!durationValue.isString())
        return std::nullopt;
    const auto duration = decimalNumber(durationValue.toString());
    if (!duration || !std::isfinite(*duration) || *duration <= 0 || *duration > longestDuration)
        return std::nullopt;

    const QJsonValue streamsValue = root.value(QLatin1String("streams"));
    if (!streamsValue.isArray())
        return std::nullopt;
    const QJsonArray streams = streamsValue.toArray();
    std::optional<QJsonObject> video;
    std::optional<QJsonObject> audio;
    for (const QJsonValue& value : streams) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject stream = value.toObject();
        const QString type = stream.value(QLatin1String("codec_type")).toString();
        const QJsonValue disposition = stream.value(QLatin1String("disposition"));
        // Cover art in an audio file is listed as a video stream with attached_pic set to 1.
        // Unless it is passed over, a song would be described by the height of its picture.
        const bool cover =
            disposition.isObject()
            && integer(disposition.toObject().value(QLatin1String("attached_pic"))) == 1;
        // The first fitting stream of each kind wins; later ones are ignored.
        if (!video && type == QLatin1String("video") && !cover)
            video = stream;
        if (!audio && type == QLatin1String("audio"))
            audio = stream;
    }
    if (!video && !audio)
        return std::nullopt;

    QStringList parts;
    // A video of 83.4 seconds and 12,345,678 bytes reads "01:23 · 12.3 MB · MP4 · 720p · 29.97
    // fps". The extension is used for this text alone and is not compared with the container.
    parts << durationText(*duration) << fileSize(*size) << extension.toUpper();
    if (video) {
        const auto height = integer(video->value(QLatin1String("height")));
        if (height && *height > 0)
            parts << QString::number(*height) + QLatin1Char('p');
        if (const auto rate = frameRate(*video))
            parts << *rate;
    } else {
        // Audio is set here, since a probe with neither stream has already returned. Below 1000
        // the division would show "0 kbps", so such a rate is dropped; 128000 gives "128 kbps".
        const auto bitRate = wholeNumber(audio->value(QLatin1String("bit_rate")));
        if (bitRate && *bitRate > 999)
            parts << QString::number(*bitRate / 1000) + QStringLiteral(" kbps");
    }

    Probe probe;
    probe.facts = MediaFacts{parts.join(QStringLiteral(" · "))};
    probe.duration = *duration;
    // Stays empty for audio, which is how inspect knows that there is no frame to take.
    if (video)
        probe.videoIndex = integer(video->value(QLatin1String("index")));
    return probe;
}

MediaFacts::Inspection MediaFacts::inspect(const QString& path, const QStringList& toolFolders,
                                           const std::shared_ptr<platform::ChildStop>& stop)
{
    if (!playable(path))
        return {};
    // Cannot be empty here: playable has just accepted the same text through the same check.
    const QString local = checkedPath(path);

    // ffprobe reports only the entries named here, so a field that readProbe starts to use must be
    // added to this list as well.
    const QStringList probeArguments =
        inputRestriction()
        + QStringList{QStringLiteral("-show_entries"),
                      QStringLiteral("format=duration,size:stream=index,codec_type,height,"
                                     "avg_frame_rate,r_frame_rate,bit_rate:"
                                     "stream_disposition=attached_pic"),
                      QStringLiteral("-of"), QStringLiteral("json"), QStringLiteral("-i"), local};
    const auto output = run(QStringLiteral("ffprobe"), probeArguments, toolFolders, stop);
    if (!output)
        return {};

    const std::optional<Probe> probe = readProbe(*output, QFileInfo(local).suffix());
    if (!probe)
        return {};

    Inspection result;
    result.facts = probe->facts;

    const auto& index = probe->videoIndex;
    const double duration = probe->duration;
    // The file is tested again because ffprobe may have run for seconds, in which time it can have
    // been removed or replaced.
    if (index && *index >= 0 && playable(path)) {
        const auto frame = [&](double time) -> std::optional<QByteArray> {
            QStringList arguments{QStringLiteral("-nostdin"), QStringLiteral("-threads"),
                                  QStringLiteral("2")};
            // Ahead of -i this seeks in the input, which spares decoding everything before the
            // wanted time.
            if (time > 0)
                arguments << QStringLiteral("-ss") << shortest(time);
            arguments << inputRestriction();
            // The stream is mapped by the index from the probe, so ffmpeg does not choose one
            // itself and land on cover art. The scale fits the frame into 320 by 180 without
            // distortion and keeps both sides even. The -threads before -i is for the decoder, the
            // one after it for the encoder.
            arguments << QStringLiteral("-i") << local << QStringLiteral("-map")
                      << QStringLiteral("0:") + QString::number(*index)
                      << QStringLiteral("-frames:v") << QStringLiteral("1") << QStringLiteral("-an")
                      << QStringLiteral("-sn") << QStringLiteral("-dn") << QStringLiteral("-vf")
                      << QStringLiteral("scale=320:180:force_original_aspect_ratio=decrease:"
                                        "force_divisible_by=2")
                      << QStringLiteral("-threads") << QStringLiteral("1") << QStringLiteral("-c:v")
                      << QStringLiteral("mjpeg") << QStringLiteral("-q:v") << QStringLiteral("4")
                      << QStringLiteral("-f") << QStringLiteral("image2pipe")
                      << QStringLiteral("pipe:1");
            const auto jpeg = run(QStringLiteral("ffmpeg"), arguments, toolFolders, stop);
            // A complete JPEG begins with the bytes FF D8 and ends with FF D9, so output that was
            // cut off is not taken as a preview.
            if (!jpeg || jpeg->size() < 4 || !jpeg->startsWith("\xFF\xD8")
                || !jpeg->endsWith("\xFF\xD9"))
                return std::nullopt;
            return jpeg;
        };
        // A little way in, to get past an opening black frame: 60 seconds gives 10.8, and 200
        // would give 36 but is held at 15. Clips under a second use their first frame.
        const double time = duration < 1.0 ? 0.0 : std::min(duration * 0.18, 15.0);
        result.preview = frame(time);
        // A seek may land where no frame can be decoded, so the start is tried next. If the first
        // try was already at 0, the same command would only run twice.
        if (!result.preview && time > 0)
            result.preview = frame(0);
    }
    return result;
}
