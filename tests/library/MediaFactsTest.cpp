#include "library/MediaFacts.h"
#include "support/FakeTools.h"
#include "support/Media.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

using testsupport::TempDir;

namespace {

// Handed to inspect as the folders to take the tools from, so the tests that use it need ffprobe
// and ffmpeg installed there.
const QStringList realTools = {QStringLiteral("/usr/bin")};

// Media made by the real ffmpeg once for the whole suite; tiny frames, short runs.
class Fixtures {
public:
    // The order matters in one place: cover.png has to exist before song.mp3 is made, because the
    // song takes it as its second input. The sizes, rates and lengths chosen here reappear as
    // literal text in the expected summaries, so change both together.
    Fixtures()
    {
        // 270 lines give "270p" and 30000/1001 gives 29.97 fps. The 16:9 frame is larger than the
        // preview box, so the preview has to be scaled down.
        make(QStringLiteral("video.mp4"),
             {"-f", "lavfi", "-i", "testsrc=size=480x270:rate=30000/1001", "-f", "lavfi", "-i",
              "sine=frequency=440", "-t", "1", "-c:v", "libx264", "-c:a", "aac", "-shortest"});
        make(QStringLiteral("cover.png"),
             {"-f", "lavfi", "-i", "testsrc=size=32x32:rate=1", "-frames:v", "1"});
        // The attached_pic disposition marks the picture as cover art. Without it the file would
        // hold an ordinary video stream and the test on audio with a cover would lose its subject.
        // The 64k bit rate is the "64 kbps" that test expects.
        make(QStringLiteral("song.mp3"),
             {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-i",
              m_dir.file(QStringLiteral("cover.png")), "-map", "0", "-map", "1", "-c:a",
              "libmp3lame", "-b:a", "64k", "-c:v", "mjpeg", "-disposition:v", "attached_pic",
              "-id3v2_version", "3"});
        // Theora in Ogg reports no average frame rate ("0/0").
        make(QStringLiteral("theora.ogg"),
             {"-f", "lavfi", "-i", "testsrc=size=32x18:rate=25", "-t", "1", "-c:v", "libtheora"});
        // Ten frames a second put five frames into the half second, so there is a picture to cut
        // even in so short a file.
        make(QStringLiteral("half.mp4"),
             {"-f", "lavfi", "-i", "testsrc=size=32x18:rate=10", "-t", "0.5", "-c:v", "libx264"});
        // One frame a second keeps fifty seconds of video down to fifty frames, quick to encode.
        make(QStringLiteral("fifty.mp4"),
             {"-f", "lavfi", "-i", "testsrc=size=32x18:rate=1", "-t", "50", "-c:v", "libx264"});
        // Nearly an hour of silence at a tiny sample rate: a few hundred kilobytes.
        make(QStringLiteral("hour.flac"),
             {"-f", "lavfi", "-i", "anullsrc=r=1000:cl=mono", "-t", "3599.5", "-c:a", "flac"});
    }

    QString path(const QString& name) const { return m_dir.file(name); }
    const TempDir& dir() const { return m_dir; }

private:
    // Uses EXPECT, not ASSERT, so one failed file does not keep the others from being made. The
    // failure is charged to whichever test happens to call fixtures() first.
    void make(const QString& name, const QStringList& arguments)
    {
        EXPECT_TRUE(testsupport::makeMedia(m_dir.file(name), arguments))
            << "ffmpeg could not make " << name.toStdString();
    }

    // Set up before the constructor body runs, which make() relies on for its paths.
    TempDir m_dir;
};

// The local static is built on the first call and kept until the program ends. A run filtered to
// the tests with fake tools therefore never pays for encoding.
Fixtures& fixtures()
{
    static Fixtures instance;
    return instance;
}

// Takes the size from the file itself, since encoders differ in how many bytes they produce. Units
// are decimal: 1499 bytes give "1 KB" and 1500 give "2 KB". A fixture of a megabyte or more would
// be summarised in MB and no longer match this text.
QString sizeText(const QString& path)
{
    // The fixtures are all between 1 KB and 1 MB.
    return QString::number(qRound64(double(QFileInfo(path).size()) / 1000.0)) + QStringLiteral(" KB");
}

// Width and height of a baseline or progressive JPEG, read from its frame header.
std::pair<int, int> jpegSize(const QByteArray& jpeg)
{
    // Starts after the two-byte start-of-image marker. The bound keeps the furthest read, at + 8,
    // inside the data, so a truncated picture ends the loop instead of reading past the end.
    for (qsizetype at = 2; at + 9 < jpeg.size();) {
        // Each segment has to begin with 0xFF. Anything else means the walk has lost its place,
        // and the size is given as unknown.
        if (uchar(jpeg[at]) != 0xFF)
            return {0, 0};
        const uchar marker = uchar(jpeg[at + 1]);
        // Big-endian, and it counts its own two bytes but not the two of the marker. That is why
        // the step at the end of the loop adds 2: a segment at offset 2 with length 16 is followed
        // by one at 20.
        const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        // The three markers are the baseline, extended sequential and progressive frame headers.
        // After the length comes one byte of sample precision, so the height starts at at + 5 and
        // the width at at + 7. A width stored as 01 40 reads as 256 + 64 = 320.
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            const int height = (uchar(jpeg[at + 5]) << 8) | uchar(jpeg[at + 6]);
            const int width = (uchar(jpeg[at + 7]) << 8) | uchar(jpeg[at + 8]);
            return {width, height};
        }
        at += 2 + length;
    }
    // No frame header found. {0, 0} matches no expected size, so the comparing test fails instead
    // of passing by accident.
    return {0, 0};
}

// Looks at the start and end markers alone. The end marker is what tells a whole picture from one
// cut short.
bool isJpeg(const QByteArray& bytes)
{
    return bytes.startsWith("\xFF\xD8") && bytes.endsWith("\xFF\xD9");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// playable

TEST(MediaFactsPlayable, AcceptsOnlyRegularLocalMediaFilesNamedPlainly)
{
    // The bytes are deliberately not media: a file is accepted here by its name, kind and size,
    // and its contents play no part until ffprobe reads them.
    const TempDir dir;
    const QByteArray bytes("not really media, but not empty");
    const QString mp4 = dir.write(QStringLiteral("clip.mp4"), bytes);
    const QString upper = dir.write(QStringLiteral("CLIP.MP4"), bytes);
    const QString empty = dir.write(QStringLiteral("empty.mp4"), QByteArray());
    const QString text = dir.write(QStringLiteral("notes.txt"), bytes);
    const QString none = dir.write(QStringLiteral("noextension"), bytes);
    const QString link = dir.file(QStringLiteral("link.mp4"));
    // The target is itself a playable file, so a refusal can come only from the path being a link.
    QFile::link(mp4, link);
    QDir().mkpath(dir.file(QStringLiteral("folder.mkv")));
    const QString spaced = dir.write(QStringLiteral("with space.webm"), bytes);

    const QString fileUrl = QStringLiteral("file://") + mp4;
    // Many refused rows point at the good clip.mp4 and differ only in how they name it, so it is
    // the form that is refused. The path with a NUL still ends in .mp4, while a system call taking
    // a C string would stop at the NUL and find the real clip. The doubled slash names the same
    // file on Linux and is refused as well.
    struct Case {
        const char* what;
        QString candidate;
        bool playable;
    } cases[] = {
        {"plain path", mp4, true},
        {"upper-case extension", upper, true},
        {"every listed extension is accepted in any case", dir.write("a.FlAc", bytes), true},
        {"file URL", fileUrl, true},
        {"file URL naming localhost", QStringLiteral("file://localhost") + mp4, true},
        {"file URL with an escaped space", QStringLiteral("file://")
                                               + QString(spaced).replace(" ", "%20"), true},
        {"zero bytes", empty, false},
        {"symbolic link to a media file", link, false},
        {"unlisted extension", text, false},
        {"no extension", none, false},
        {"a folder with a media name", dir.file(QStringLiteral("folder.mkv")), false},
        {"missing file", dir.file(QStringLiteral("gone.mp4")), false},
        {"file URL with a query", fileUrl + QStringLiteral("?t=1"), false},
        {"file URL with an empty query", fileUrl + QStringLiteral("?"), false},
        {"file URL with a fragment", fileUrl + QStringLiteral("#x"), false},
        {"file URL on another host", QStringLiteral("file://example.com") + mp4, false},
        {"file URL with a user", QStringLiteral("file://me@localhost") + mp4, false},
        {"file URL with a port", QStringLiteral("file://localhost:21") + mp4, false},
        {"file URL with an escaped NUL", fileUrl + QStringLiteral("%00.mp4"), false},
        {"other scheme", QStringLiteral("https://example.com/clip.mp4"), false},
        {"relative path", QStringLiteral("clip.mp4"), false},
        {"path starting with two slashes", QStringLiteral("/") + mp4, false},
        {"path holding a NUL", mp4 + QChar(0) + QStringLiteral(".mp4"), false},
        {"empty text", QString(), false},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the row's text tells which one
    // failed.
    for (const Case& c : cases)
        EXPECT_EQ(MediaFacts::playable(c.candidate), c.playable) << c.what;
}

TEST(MediaFactsPlayable, RefusesAFileItCannotRead)
{
    // Permission bits do not stop the superuser from reading, so the check below would fail for
    // reasons unrelated to the code.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const TempDir dir;
    const QString path = dir.write(QStringLiteral("locked.mp4"), "bytes");
    // Replaces the whole permission set, leaving no read bit at all. The file is otherwise
    // acceptable: regular, not empty and with a listed extension.
    QFile::setPermissions(path, QFileDevice::WriteOwner);
    EXPECT_FALSE(MediaFacts::playable(path));
}

// ---------------------------------------------------------------------------------------------
// inspect with the real ffprobe and ffmpeg

TEST(MediaFactsInspect, SummarisesAVideoWithAudioAndCutsAPreview)
{
    // Covers each part of a video summary in its order: duration, size, container, height, frame
    // rate. The AAC track adds nothing, as the audio bit rate is shown for files without video.
    const QString path = fixtures().path(QStringLiteral("video.mp4"));
    const auto result = MediaFacts::inspect(path, realTools);
    ASSERT_TRUE(result.facts);
    EXPECT_EQ(result.facts->summary,
              QStringLiteral("00:01 · ") + sizeText(path) + QStringLiteral(" · MP4 · 270p · 29.97 fps"));
    // ASSERT ends the test here if there is no preview, since the lines below dereference the
    // optional.
    ASSERT_TRUE(result.preview);
    EXPECT_TRUE(isJpeg(*result.preview));
    // 480×270 fits 320×180 exactly.
    EXPECT_EQ(jpegSize(*result.preview), std::make_pair(320, 180));
}

TEST(MediaFactsInspect, AudioWithACoverPictureShowsItsBitRateAndHasNoPreview)
{
    // ffprobe lists the cover as a video stream, so this fails if the attached_pic flag is
    // ignored: a height would appear in the summary and a preview would be cut from the cover.
    const QString path = fixtures().path(QStringLiteral("song.mp3"));
    const auto result = MediaFacts::inspect(path, realTools);
    ASSERT_TRUE(result.facts);
    EXPECT_EQ(result.facts->summary,
              QStringLiteral("00:01 · ") + sizeText(path) + QStringLiteral(" · MP3 · 64 kbps"));
    EXPECT_FALSE(result.preview);
}

TEST(MediaFactsInspect, FallsBackToTheNominalFrameRate)
{
    // With the average given as 0/0, the 25 fps in the summary can come only from r_frame_rate.
    const QString path = fixtures().path(QStringLiteral("theora.ogg"));
    const auto result = MediaFacts::inspect(path, realTools);
    ASSERT_TRUE(result.facts);
    EXPECT_EQ(result.facts->summary,
              QStringLiteral("00:01 · ") + sizeText(path) + QStringLiteral(" · OGG · 18p · 25 fps"));
    ASSERT_TRUE(result.preview);
    EXPECT_TRUE(isJpeg(*result.preview));
}

TEST(MediaFactsInspect, WritesDurationsRoundedWithHoursFromTheFirstHour)
{
    // The rounding to whole seconds has to come before the split into hours and minutes: 3599.5
    // becomes 3600 and so 01:00:00, not 59:60. The FLAC row expects no preview because the file
    // has no video stream.
    struct Case {
        const char* file;
        const char* summaryStart;
        bool preview;
    } cases[] = {
        {"half.mp4", "00:01 · ", true},   // 0.5 s rounds away from zero
        {"fifty.mp4", "00:50 · ", true},
        {"hour.flac", "01:00:00 · ", false}, // 3599.5 s
    };
    for (const Case& c : cases) {
        const auto result = MediaFacts::inspect(fixtures().path(c.file), realTools);
        ASSERT_TRUE(result.facts) << c.file;
        EXPECT_TRUE(result.facts->summary.startsWith(QString::fromUtf8(c.summaryStart)))
            << c.file << ": " << result.facts->summary.toStdString();
        EXPECT_EQ(result.preview.has_value(), c.preview) << c.file;
    }
    // Nothing follows the container name: this audio shows no bit rate, and the separator is left
    // out along with it.
    EXPECT_TRUE(MediaFacts::inspect(fixtures().path("hour.flac"), realTools)
                    .facts->summary.endsWith(QStringLiteral(" · FLAC")));
}

TEST(MediaFactsInspect, AcceptsAnUpperCaseExtensionAndRefusesWhatIsNotPlayable)
{
    const TempDir dir;
    const QString upper = dir.file(QStringLiteral("COPY.MP4"));
    // A copy of a good video, so the summary and the refusals below depend on the name and not on
    // the contents.
    ASSERT_TRUE(QFile::copy(fixtures().path(QStringLiteral("video.mp4")), upper));
    const auto result = MediaFacts::inspect(upper, realTools);
    ASSERT_TRUE(result.facts);
    EXPECT_TRUE(result.facts->summary.contains(QStringLiteral(" · MP4 · ")));

    const QString link = dir.file(QStringLiteral("link.mp4"));
    QFile::link(upper, link);
    const QString empty = dir.write(QStringLiteral("empty.mp4"), QByteArray());
    // inspect applies the same limits as playable. The link and the URL with a query both lead to
    // a video that was just inspected with success.
    for (const QString& refused : {link, empty, QStringLiteral("file://") + upper + QStringLiteral("?x=1")}) {
        const auto none = MediaFacts::inspect(refused, realTools);
        EXPECT_FALSE(none.facts) << refused.toStdString();
        EXPECT_FALSE(none.preview) << refused.toStdString();
    }
}

TEST(MediaFactsInspect, GivesNothingForAFileFfprobeCannotRead)
{
    const TempDir dir;
    // Passes the checks on name, kind and size, so the refusal has to come from the ffprobe run.
    const QString path = dir.write(QStringLiteral("garbage.mkv"), QByteArray(4096, 'g'));
    const auto result = MediaFacts::inspect(path, realTools);
    EXPECT_FALSE(result.facts);
    EXPECT_FALSE(result.preview);
}

TEST(MediaFactsInspect, GivesNothingWithoutTools)
{
    const TempDir empty;
    // The one folder given holds no tools. A search that went on to other places could find an
    // installed ffprobe and would make this fail.
    const auto result = MediaFacts::inspect(fixtures().path(QStringLiteral("video.mp4")), {empty.path()});
    EXPECT_FALSE(result.facts);
}

// ---------------------------------------------------------------------------------------------
// inspect against a fake ffprobe and ffmpeg, for what real media cannot show cheaply

namespace {

// Runs inspect against one scripted program installed under both tool names. Orders go into
// <tool>.control and the arguments of each run come back from <tool>.log, all in one temporary
// folder. Logs add up over the life of an object, so tests that count calls take a fresh one.
class FakeTools {
public:
    FakeTools()
    {
        for (const char* name : {"ffprobe", "ffmpeg"})
            testsupport::installFake(QStringLiteral("fake-ffprobe"), m_dir.file(QString::fromLatin1(name)));
        // With both tools faked nobody decodes these bytes; the file only has to pass as playable.
        // Its .mp4 name is where the "MP4" in the expected summaries comes from, while duration
        // and size come from the JSON.
        m_media = m_dir.write(QStringLiteral("media/clip.mp4"), "stand-in media bytes");
    }

    QStringList folders() const { return {m_dir.path()}; }
    QString media() const { return m_media; }

    // What ffprobe writes: `json` as it is.
    void probeWrites(const QByteArray& json, const QString& more = {})
    {
        // The JSON gets a file of its own because control orders are one to a line. With "exit
        // 1\n" as `more`, the control file holds the file order followed by the exit order. Each
        // call overwrites both files.
        const QString file = m_dir.write(QStringLiteral("probe.json"), json);
        m_dir.write(QStringLiteral("ffprobe.control"),
                    (QStringLiteral("file ") + file + QLatin1Char('\n') + more).toUtf8());
    }
    // Replaces all earlier orders for ffprobe, but leaves a probe.json written before in place.
    void probeControl(const QByteArray& orders) { m_dir.write(QStringLiteral("ffprobe.control"), orders); }
    // A call number n above zero writes the orders for the nth run; zero writes the file without a
    // number.
    void ffmpegControl(const QByteArray& orders, int call = 0)
    {
        m_dir.write(call ? QStringLiteral("ffmpeg.control.%1").arg(call) : QStringLiteral("ffmpeg.control"),
                    orders);
    }

    // The argument lists of every run of `tool`, oldest first.
    QList<QStringList> calls(const QString& tool) const
    {
        // The log has one argument to a line and a blank line after each run, so "-v\nerror\n\n"
        // gives one list of two. Further blank lines add no empty runs, and a tool that never ran
        // gives an empty result.
        QList<QStringList> result;
        QStringList current;
        const QString log = QString::fromUtf8(testsupport::readAll(m_dir.file(tool + QStringLiteral(".log"))));
        for (const QString& line : log.split(QLatin1Char('\n'))) {
            if (line.isEmpty()) {
                if (!current.isEmpty())
                    result.append(current);
                current.clear();
            } else {
                current.append(line);
            }
        }
        return result;
    }

private:
    TempDir m_dir;
    QString m_media;
};

// Duration and size are JSON strings, as ffprobe writes them. Rows that need another type, or a
// missing key, build their JSON by hand.
QByteArray probeJson(const QString& duration, const QString& size, const QJsonArray& streams)
{
    QJsonObject format{{"duration", duration}, {"size", size}};
    return QJsonDocument(QJsonObject{{"streams", streams}, {"format", format}}).toJson(QJsonDocument::Compact);
}

// The average rate comes first and the nominal one second. The parameters are QJsonValue so that a
// row can pass a wrong type, such as a height given as text. Index 0 is what the expected "-map
// 0:0" of the preview refers to.
QJsonObject videoStream(const QJsonValue& avg, const QJsonValue& nominal, const QJsonValue& height = 720)
{
    return QJsonObject{{"index", 0}, {"codec_type", "video"}, {"height", height},
                       {"avg_frame_rate", avg}, {"r_frame_rate", nominal},
                       {"disposition", QJsonObject{{"attached_pic", 0}}}};
}

// Accepts a value of any JSON type, so a number can stand where ffprobe gives text. An undefined
// value leaves the key out altogether.
QJsonObject audioStream(const QJsonValue& bitRate)
{
    QJsonObject stream{{"index", 1}, {"codec_type", "audio"}};
    if (!bitRate.isUndefined())
        stream.insert("bit_rate", bitRate);
    return stream;
}

} // namespace

// Shows two kinds of failure. A bad bit rate, height or frame rate drops just its own part of the
// summary, while a bad duration, size or stream list gives no facts at all.
TEST(MediaFactsSummary, FollowsTheProbedFields)
{
    // Shared by the rows about duration and size, where the stream just has to be valid.
    const QJsonArray audioOnly{audioStream("128000")};
    // Some rows worked out: 1550000 bytes are 1.55 MB, written 1.6; 90061 s are 25 × 3600 + 60 +
    // 1, so 25:01:01; 3.1536e8 s are 87600 hours, ten years of 365 days, and half a second more is
    // refused. "/30/1/" loses its empty pieces and leaves 30 and 1. The row that is not JSON
    // passes its length, because its text begins with a NUL and would otherwise count as empty.
    struct Case {
        const char* what;
        QByteArray json;
        std::optional<QString> summary;
    } cases[] = {
        {"sizes below a kilobyte are bytes", probeJson("5", "999", audioOnly),
         QStringLiteral("00:05 · 999 bytes · MP4 · 128 kbps")},
        {"one byte", probeJson("5", "1", audioOnly), QStringLiteral("00:05 · 1 byte · MP4 · 128 kbps")},
        {"kilobytes are whole", probeJson("5", "1499", audioOnly),
         QStringLiteral("00:05 · 1 KB · MP4 · 128 kbps")},
        {"kilobytes round half up", probeJson("5", "1500", audioOnly),
         QStringLiteral("00:05 · 2 KB · MP4 · 128 kbps")},
        {"megabytes carry one decimal", probeJson("5", "1550000", audioOnly),
         QStringLiteral("00:05 · 1.6 MB · MP4 · 128 kbps")},
        {"whole megabytes drop the decimal", probeJson("5", "2000000", audioOnly),
         QStringLiteral("00:05 · 2 MB · MP4 · 128 kbps")},
        {"just under a megabyte reads as one", probeJson("5", "999999", audioOnly),
         QStringLiteral("00:05 · 1 MB · MP4 · 128 kbps")},
        {"gigabytes carry two decimals", probeJson("5", "1234567890", audioOnly),
         QStringLiteral("00:05 · 1.23 GB · MP4 · 128 kbps")},
        {"a size with a plus sign", probeJson("5", "+1000", audioOnly),
         QStringLiteral("00:05 · 1 KB · MP4 · 128 kbps")},
        {"minutes and seconds", probeJson("3599.4", "1000", audioOnly),
         QStringLiteral("59:59 · 1 KB · MP4 · 128 kbps")},
        {"hours from 3600 on", probeJson("3599.5", "1000", audioOnly),
         QStringLiteral("01:00:00 · 1 KB · MP4 · 128 kbps")},
        {"many hours", probeJson("90061", "1000", audioOnly),
         QStringLiteral("25:01:01 · 1 KB · MP4 · 128 kbps")},
        {"ten years is the longest", probeJson("3.1536e8", "1000", audioOnly),
         QStringLiteral("87600:00:00 · 1 KB · MP4 · 128 kbps")},
        {"a low audio bit rate is left out", probeJson("5", "1000", {audioStream("999")}),
         QStringLiteral("00:05 · 1 KB · MP4")},
        {"a bit rate that is no number is left out", probeJson("5", "1000", {audioStream("128k")}),
         QStringLiteral("00:05 · 1 KB · MP4")},
        {"a numeric bit rate is left out", probeJson("5", "1000", {audioStream(128000)}),
         QStringLiteral("00:05 · 1 KB · MP4")},
        {"average frame rate", probeJson("5", "1000", {videoStream("25/1", "50/1")}),
         QStringLiteral("00:05 · 1 KB · MP4 · 720p · 25 fps")},
        {"NTSC rate", probeJson("5", "1000", {videoStream("30000/1001", "30000/1001")}),
         QStringLiteral("00:05 · 1 KB · MP4 · 720p · 29.97 fps")},
        {"film rate", probeJson("5", "1000", {videoStream("24000/1001", "0/0")}),
         QStringLiteral("00:05 · 1 KB · MP4 · 720p · 23.98 fps")},
        {"0/0 falls back to the nominal rate", probeJson("5", "1000", {videoStream("0/0", "25/1")}),
         QStringLiteral("00:05 · 1 KB · MP4 · 720p · 25 fps")},
        {"a zero denominator falls back", probeJson("5", "1000", {videoStream("25/0", "50/1")}),
         QStringLiteral("00:05 · 1 KB · MP4 · 720p · 50 fps")},
        {"above 1000 fps falls back", probeJson("5", "1000", {videoStream("90000/1", "60/1")}),
         QStringLiteral("00:05 · 1 KB · MP4 · 720p · 60 fps")},
        {"exactly 1000 fps is kept", probeJson("5", "1000", {videoStream("1000/1", "60/1")}),
         QStringLiteral("00:05 · 1 KB · MP4 · 720p · 1000 fps")},
        {"empty pieces are dropped", probeJson("5", "1000", {videoStream("/30/1/", "0/0")}),
         QStringLiteral("00:05 · 1 KB · MP4 · 720p · 30 fps")},
        {"three pieces are no rate", probeJson("5", "1000", {videoStream("30/1/1", "0/0")}),
         QStringLiteral("00:05 · 1 KB · MP4 · 720p")},
        {"no usable rate at all", probeJson("5", "1000", {videoStream("", "x/y")}),
         QStringLiteral("00:05 · 1 KB · MP4 · 720p")},
        {"height zero is left out", probeJson("5", "1000", {videoStream("25/1", "25/1", 0)}),
         QStringLiteral("00:05 · 1 KB · MP4 · 25 fps")},
        {"a height given as text is left out", probeJson("5", "1000", {videoStream("25/1", "25/1", "720")}),
         QStringLiteral("00:05 · 1 KB · MP4 · 25 fps")},
        {"a cover picture is no video",
         probeJson("5", "1000",
                   {QJsonObject{{"index", 0}, {"codec_type", "video"}, {"height", 500},
                                {"disposition", QJsonObject{{"attached_pic", 1}}}},
                    audioStream("192000")}),
         QStringLiteral("00:05 · 1 KB · MP4 · 192 kbps")},
        {"the first video stream counts", probeJson("5", "1000", {audioStream("1"), videoStream("25/1", "25/1", 1080), videoStream("50/1", "50/1", 360)}),
         QStringLiteral("00:05 · 1 KB · MP4 · 1080p · 25 fps")},
        // What must give nothing at all.
        {"no streams key", QJsonDocument(QJsonObject{{"format", QJsonObject{{"duration", "5"}, {"size", "9"}}}}).toJson(), std::nullopt},
        {"neither video nor audio", probeJson("5", "1000", {QJsonObject{{"codec_type", "data"}}}), std::nullopt},
        {"only a cover picture", probeJson("5", "1000", {QJsonObject{{"codec_type", "video"}, {"disposition", QJsonObject{{"attached_pic", 1}}}}}), std::nullopt},
        {"a stream that is no object", probeJson("5", "1000", {audioStream("128000"), 7}), std::nullopt},
        {"zero duration", probeJson("0", "1000", audioOnly), std::nullopt},
        {"negative duration", probeJson("-5", "1000", audioOnly), std::nullopt},
        {"beyond ten years", probeJson("315360000.5", "1000", audioOnly), std::nullopt},
        {"infinite duration", probeJson("inf", "1000", audioOnly), std::nullopt},
        {"duration not a number", probeJson("nan", "1000", audioOnly), std::nullopt},
        {"duration N/A", probeJson("N/A", "1000", audioOnly), std::nullopt},
        {"zero size", probeJson("5", "0", audioOnly), std::nullopt},
        {"fractional size", probeJson("5", "10.5", audioOnly), std::nullopt},
        {"size beyond 64 bits", probeJson("5", "99999999999999999999999", audioOnly), std::nullopt},
        {"size as a number",
         QJsonDocument(QJsonObject{{"streams", audioOnly}, {"format", QJsonObject{{"duration", "5"}, {"size", 1000}}}}).toJson(),
         std::nullopt},
        {"no format object", QJsonDocument(QJsonObject{{"streams", audioOnly}}).toJson(), std::nullopt},
        {"streams not an array",
         QJsonDocument(QJsonObject{{"streams", QJsonObject{}}, {"format", QJsonObject{{"duration", "5"}, {"size", "9"}}}}).toJson(),
         std::nullopt},
        {"truncated JSON", probeJson("5", "1000", audioOnly).chopped(10), std::nullopt},
        {"a top-level array", QByteArray("[1,2,3]"), std::nullopt},
        {"not JSON at all", QByteArray("\x00\xFF garbage", 11), std::nullopt},
    };
    // One object serves all rows, as each probeWrites replaces the JSON of the last. ffmpeg gets
    // no orders, since previews are not looked at here.
    FakeTools tools;
    for (const Case& c : cases) {
        tools.probeWrites(c.json);
        const auto result = MediaFacts::inspect(tools.media(), tools.folders());
        // A missing summary where one is expected ends the whole test, because the next line
        // dereferences the facts.
        if (c.summary) {
            ASSERT_TRUE(result.facts) << c.what;
            EXPECT_EQ(result.facts->summary, *c.summary) << c.what;
        } else {
            EXPECT_FALSE(result.facts) << c.what;
        }
    }
}

TEST(MediaFactsSummary, SurvivesAHugeStreamList)
{
    QJsonArray streams;
    // As many as fit the output limit.
    for (int i = 0; i < 12000; ++i)
        streams.append(QJsonObject{{"index", i}, {"codec_type", "data"}, {"height", 1e300}});
    // The one usable stream comes last, so the whole list has to be walked to find it. The heights
    // of 1e300 before it fit no integer and must do no harm.
    streams.append(audioStream("320000"));
    FakeTools tools;
    const QByteArray json = probeJson("5", "1000", streams);
    // Above this limit the run would be refused for its size, and the test would no longer be
    // about the number of streams.
    ASSERT_LT(json.size(), 1048576);
    tools.probeWrites(json);
    const auto result = MediaFacts::inspect(tools.media(), tools.folders());
    ASSERT_TRUE(result.facts);
    EXPECT_EQ(result.facts->summary, QStringLiteral("00:05 · 1 KB · MP4 · 320 kbps"));
}

TEST(MediaFactsRun, StartsFfprobeWithTheRestrictedInput)
{
    FakeTools tools;
    tools.probeWrites(probeJson("5", "1000", {audioStream("128000")}));
    MediaFacts::inspect(tools.media(), tools.folders());
    const auto calls = tools.calls(QStringLiteral("ffprobe"));
    // Stops the test before calls[0] is read from an empty list.
    ASSERT_EQ(calls.size(), 1);
    // Compares the full list, order included. The protocol whitelist keeps ffprobe to local files,
    // and the format whitelist keeps it from treating the file as a playlist or another format
    // that refers to further inputs. The entries asked for are the ones the summary and the
    // preview need.
    EXPECT_EQ(calls[0],
              (QStringList{"-v", "error", "-protocol_whitelist", "file", "-format_whitelist",
                           "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,mp3,ogg,flac,wav",
                           "-show_entries",
                           "format=duration,size:stream=index,codec_type,height,avg_frame_rate,"
                           "r_frame_rate,bit_rate:stream_disposition=attached_pic",
                           "-of", "json", "-i", tools.media()}));
    // Audio only: no preview cut.
    EXPECT_TRUE(tools.calls(QStringLiteral("ffmpeg")).isEmpty());
}

TEST(MediaFactsPreview, CutsAtAFixedShareOfTheDurationAndRetriesAtTheStart)
{
    // The seek times fit a share of 18 percent: 50 × 0.18 = 9, and 100 × 0.18 = 18 is held to 15.
    // For 0.5 s the share is 0.09 and the cut is made from the start, without -ss. A retry also
    // goes without -ss, so repeating a cut that was already at the start would gain nothing.
    struct Case {
        const char* what;
        const char* duration;
        QByteArray firstCut;
        QStringList seekTimes; // "" for a cut without -ss
        bool preview;
    } cases[] = {
        {"under a second: at the start", "0.5", "jpeg", {""}, true},
        {"fifty seconds: at nine", "50", "jpeg", {"9"}, true},
        {"long: at fifteen at most", "100", "jpeg", {"15"}, true},
        {"a cut short retries at the start", "50", "jpeg-short", {"9", ""}, true},
        {"a failed cut retries at the start", "50", "exit 1", {"9", ""}, true},
        {"a cut short at the start is not retried", "0.5", "jpeg-short", {""}, false},
    };
    for (const Case& c : cases) {
        FakeTools tools;
        tools.probeWrites(probeJson(c.duration, "1000", {videoStream("25/1", "25/1")}));
        tools.ffmpegControl(c.firstCut, 1);
        // A second run would succeed, so the last row, which expects no preview, also proves that
        // no retry took place.
        tools.ffmpegControl("jpeg", 2);
        const auto result = MediaFacts::inspect(tools.media(), tools.folders());
        // The facts have to survive a preview that could not be cut.
        ASSERT_TRUE(result.facts) << c.what;
        EXPECT_EQ(result.preview.has_value(), c.preview) << c.what;
        if (result.preview) {
            EXPECT_TRUE(isJpeg(*result.preview)) << c.what;
        }

        const auto calls = tools.calls(QStringLiteral("ffmpeg"));
        // The counts have to agree before seekTimes is indexed by call number.
        ASSERT_EQ(calls.size(), c.seekTimes.size()) << c.what;
        for (qsizetype i = 0; i < calls.size(); ++i) {
            // Options placed before -i apply to the input: -ss there seeks before decoding, and
            // this -threads limits the decoder, while the later one limits the encoder. -nostdin
            // keeps ffmpeg from reading the parent's input.
            QStringList expected{"-v", "error", "-nostdin", "-threads", "2"};
            if (!c.seekTimes[i].isEmpty())
                expected << "-ss" << c.seekTimes[i];
            // Stream 0 is the index given in the probe JSON. The scale filter fits the picture
            // inside 320×180, keeps its proportions and makes both sides even. The JPEG goes to
            // standard output, so no temporary file is involved.
            expected << "-protocol_whitelist" << "file" << "-format_whitelist"
                     << "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,mp3,ogg,flac,wav"
                     << "-i" << tools.media() << "-map" << "0:0" << "-frames:v" << "1" << "-an"
                     << "-sn" << "-dn" << "-vf"
                     << "scale=320:180:force_original_aspect_ratio=decrease:force_divisible_by=2"
                     << "-threads" << "1" << "-c:v" << "mjpeg" << "-q:v" << "4" << "-f"
                     << "image2pipe" << "pipe:1";
            EXPECT_EQ(calls[i], expected) << c.what << ", cut " << i;
        }
    }
}

TEST(MediaFactsPreview, NeedsAVideoStreamWithAnIndex)
{
    FakeTools tools;
    QJsonObject noIndex = videoStream("25/1", "25/1");
    // The index is what -map would name. The summary does without it, so the facts are still
    // expected.
    noIndex.remove("index");
    tools.probeWrites(probeJson("50", "1000", {noIndex}));
    // ffmpeg is set to deliver a good picture, so a missing preview cannot be put down to a failed
    // cut.
    tools.ffmpegControl("jpeg");
    const auto result = MediaFacts::inspect(tools.media(), tools.folders());
    ASSERT_TRUE(result.facts);
    EXPECT_FALSE(result.preview);
    EXPECT_TRUE(tools.calls(QStringLiteral("ffmpeg")).isEmpty());
}

// ---------------------------------------------------------------------------------------------
// the bounds of a child: output size and time

TEST(MediaFactsRun, AllowsExactlyOneMebibyteOfOutput)
{
    const QByteArray json = probeJson("5", "1000", {audioStream("128000")});
    for (const auto& [extra, accepted] : {std::pair{0, true}, std::pair{1, false}}) {
        QByteArray padded = json;
        // JSON allows blanks after its end, so the padding changes the length and not the meaning.
        // The first round gives exactly 1048576 bytes and is accepted; the second gives 1048577
        // and is refused.
        padded.append(QByteArray(1048576 - json.size() + extra, ' '));
        FakeTools tools;
        tools.probeWrites(padded);
        const auto result = MediaFacts::inspect(tools.media(), tools.folders());
        EXPECT_EQ(result.facts.has_value(), accepted) << padded.size() << " bytes";
    }
}

TEST(MediaFactsRun, EndsAToolThatWritesWithoutEnd)
{
    FakeTools tools;
    // Far more than the limit, then an exit status the probe would otherwise accept.
    tools.probeControl("bytes 104857600\nexit 0\n");
    const auto result = MediaFacts::inspect(tools.media(), tools.folders());
    EXPECT_FALSE(result.facts);
}

TEST(MediaFactsRun, RefusesAFailedRunAndAnEmptyOne)
{
    FakeTools tools;
    // The output alone would be accepted, so it is the exit status that has to cause the refusal.
    tools.probeWrites(probeJson("5", "1000", {audioStream("128000")}), QStringLiteral("exit 1\n"));
    EXPECT_FALSE(MediaFacts::inspect(tools.media(), tools.folders()).facts);
    // The new orders drop the file order: the run now succeeds but writes nothing.
    tools.probeControl("exit 0\n");
    EXPECT_FALSE(MediaFacts::inspect(tools.media(), tools.folders()).facts);
}

TEST(MediaFactsRun, KillsAProbeThatRunsPastTheWatchdog)
{
    FakeTools tools;
    // Valid output, but only after a minute: the watchdog must end the run at twelve seconds
    // and nothing must be taken from it.
    tools.probeWrites(probeJson("5", "1000", {audioStream("128000")}));
    const QString json = QFileInfo(tools.folders().first() + QStringLiteral("/probe.json")).absoluteFilePath();
    // The sleep comes first, so nothing has been written when the time runs out. Without a
    // watchdog the valid JSON would arrive after the minute and the check below would fail.
    tools.probeControl(("sleep 60\nfile " + json + "\n").toUtf8());
    EXPECT_FALSE(MediaFacts::inspect(tools.media(), tools.folders()).facts);
}
