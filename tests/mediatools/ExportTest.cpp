/*
 * Runs whole exports through LocalMediaJob::exportCopy with ffmpeg and ffprobe, and checks the
 * saved file, the exact tool calls, the failure sentences and what is left in the destination
 * folder. ExportBase makes the source media and its run() turns one export into an Outcome,
 * recording launches through the job's launch observer. Tests hook into the same observer to
 * cancel, to inspect the work folder or to move the destination while a tool is running. Failures
 * of the tools are staged by giving a job a folder with a linked ffprobe and a shell script named
 * ffmpeg. Each test has its own destination, so numbered names such as "(2)" come only from files
 * that the same test put there.
 */
#include "MediaTestSupport.h"

#include "mediatools/LocalMediaJob.h"
#include "support/FakeTools.h"
#include "support/Media.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QRegularExpression>

#include <cctype>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

using mediatest::entries;
using testsupport::TempDir;

namespace {

const QString rangeSentence = QStringLiteral("Choose a start and end within the recording.");
const QString unavailable = QStringLiteral("The selected track is unavailable.");
const QString notWritable = QStringLiteral("Choose a writable save folder.");
const QString needsStereo = QStringLiteral("This tool needs two distinct stereo channels. Try Extract Voice for mono speech.");

// What one run() came to. Either `saved` is set or `failure` is filled, never both, because the
// path is assigned only when exportCopy returns without throwing. `calls` is filled in both cases,
// up to the last launch.
struct Outcome {
    std::optional<QString> saved; // the saved file's path
    QString failure;              // the sentence, or "<cancelled>"
    QList<QStringList> calls;     // tool name followed by its arguments, per launch
};

// Small sources, each made by the real ffmpeg when a test first needs it.
class ExportBase {
protected:
    // The name chooses the ffmpeg arguments, so a new source needs a branch here; a name without
    // one yields an empty argument list.
    static QString source(const QString& name)
    {
        return testsupport::madeOnce(name, [&] {
            // Both channels share the 300 Hz tone, while 1000 Hz is only on the left and 1700 Hz
            // only on the right. The channels therefore differ, which the vocal tools insist on.
            const QString song =
                "aevalsrc=exprs='0.3*sin(2*PI*300*t)+0.2*sin(2*PI*1000*t)|0.3*sin(2*PI*300*t)+0.2*sin(2*PI*1700*t)'"
                ":s=48000:d=1.5";
            QStringList arguments;
            if (name == QLatin1String("Song.wav"))
                arguments = {"-f", "lavfi", "-i", song};
            else if (name == QLatin1String("Mono.wav"))
                arguments = {"-f", "lavfi", "-i", "sine=frequency=500:duration=1"};
            else if (name == QLatin1String("Talk.mkv")) // odd frame size: the clip must pad it
                arguments = {"-f", "lavfi", "-i", "testsrc=s=63x47:d=1.5:r=10", "-f", "lavfi", "-i", song,
                             "-c:v", "ffv1", "-c:a", "flac", "-shortest"};
            else if (name == QLatin1String("Silent.mkv"))
                arguments = {"-f", "lavfi", "-i", "testsrc=s=64x48:d=1:r=10", "-c:v", "ffv1"};
            else if (name == QLatin1String("Cover.mp3"))
                arguments = {"-f", "lavfi", "-i", "sine=duration=1", "-f", "lavfi", "-i", "color=c=red:s=32x32:d=1",
                             "-map", "0", "-map", "1", "-frames:v", "1", "-c:a", "libmp3lame", "-c:v", "mjpeg",
                             "-disposition:v", "attached_pic"};
            return arguments;
        });
    }
    static QString source(const char* name) { return source(QString::fromUtf8(name)); }

    // Runs one export into `out`, recording every tool call; `cancelOn` cancels the job right
    // after a call whose arguments contain that text.
    Outcome run(const QString& from, bool audioOnly, double start, double end, std::optional<AudioTool> tool,
            const QString& cancelOn = {}, LocalMediaJob* given = nullptr)
    {
        // The default job finds its tools in /usr/bin. A test passes `given` when it needs other
        // tools or a job that was cancelled beforehand.
        LocalMediaJob own({QStringLiteral("/usr/bin")});
        LocalMediaJob& job = given ? *given : own;
        Outcome result;
        // The observer holds references to locals of this call, so a given job must not launch
        // anything after run() returns unless a new observer has been set.
        job.setLaunchObserver([&](const QString& name, const QStringList& arguments) {
            result.calls.append(QStringList {name} + arguments);
            if (alsoOnLaunch)
                alsoOnLaunch(name, arguments);
            // The text may be part of an argument, so "export.mp4" matches the full path in the
            // work folder. The hook above has already run by the time the job is cancelled.
            if (!cancelOn.isEmpty() && arguments.join(QLatin1Char('\n')).contains(cancelOn))
                job.cancel();
        });
        try {
            result.saved = job.exportCopy(QUrl::fromLocalFile(from), QUrl::fromLocalFile(out.path()), audioOnly,
                                          start, end, tool)
                               .toLocalFile();
        } catch (const LocalMediaJob::Failure& failure) {
            // Other exceptions are not caught and fail the test by themselves.
            result.failure = failure.message();
        } catch (const LocalMediaJob::Cancelled&) {
            result.failure = QStringLiteral("<cancelled>");
        }
        return result;
    }
    // Returns the arguments of the index-th ffmpeg launch without the tool name. Probes are not
    // counted, because `seen` only advances once the name has matched; with too few launches the
    // list is empty. For a tool export, 0 is the decoder and 1 the encoder.
    QStringList ffmpegCall(const Outcome& r, int index = 0)
    {
        int seen = 0;
        for (const QStringList& call : r.calls)
            if (call.first() == QLatin1String("ffmpeg") && seen++ == index)
                return call.mid(1);
        return {};
    }
    // For tests that keep saved files in `out`, where a plain check for an empty folder would not
    // do.
    bool noWorkFolder() const
    {
        for (const QString& name : entries(out.path()))
            if (name.startsWith(QLatin1String(".ostrel-")))
                return false;
        return true;
    }

    // googletest builds a new fixture for each test, so this folder starts out empty, but several
    // runs within one test share it.
    TempDir out;
    // Called after each launch as well, on the export's thread.
    LocalMediaJob::LaunchObserver alsoOnLaunch;
};

// ExportBase is not itself a test class, which lets this fixture and the parameterised ExportKind
// share it without inheriting ::testing::Test twice.
class Export : public ExportBase, public ::testing::Test {
};

} // namespace

// One row of the table below: the first three fields go into run(), the rest describe the file
// that must come out. Without a tool, `audioOnly` chooses between an MP3 and an MP4 clip; with
// one, the result is a FLAC either way.
struct Kind {
    const char* source;
    bool audioOnly;
    std::optional<AudioTool> tool;
    const char* name;
    bool video;
    int channels;
};

// What ctest and a failing case print: the expected file name, not the struct's bytes.
void PrintTo(const Kind& kind, std::ostream* out)
{
    *out << kind.name;
}

// "TalkClip", "SongRemoveVocals": the expected name without its extension, letters and digits only.
std::string kindName(const ::testing::TestParamInfo<Kind>& info)
{
    // googletest accepts only letters, digits and underscores here and needs each name to be
    // unique, so two rows must not differ in the extension alone. The bytes of the dash are
    // negative where char is signed, which isalnum must not be given, hence the cast.
    std::string name;
    for (const char* c = info.param.name; *c && *c != '.'; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name;
}

class ExportKind : public ExportBase, public ::testing::TestWithParam<Kind> {
};

TEST_P(ExportKind, IsSavedAndVerified)
{
    const Kind& c = GetParam();
    const Outcome r = run(source(c.source), c.audioOnly, 0, 1.5, c.tool);
    ASSERT_TRUE(r.saved) << c.name << ": " << r.failure.toStdString();
    EXPECT_EQ(*r.saved, out.file(QString::fromUtf8(c.name)));
    // The second probe of the export accepted it; look once more, in more detail.
    const QJsonObject facts = QJsonDocument::fromJson(testsupport::runMediaTool(QStringLiteral("ffprobe"),
        {"-show_entries", "format=duration:stream=codec_type,channels,sample_rate,bits_per_raw_sample,width",
         "-of", "json", *r.saved})).object();
    // Lossy encoders write whole frames, for example 1152 samples or 24 ms for MP3 at 48000 Hz, so
    // the length is only near 1.5 seconds.
    EXPECT_NEAR(facts["format"]["duration"].toString().toDouble(), 1.5, 0.06);
    const QJsonArray streams = facts["streams"].toArray();
    ASSERT_EQ(streams.size(), c.video ? 2 : 1);
    for (const QJsonValue& stream : streams) {
        if (stream["codec_type"] == QLatin1String("video")) {
            // The source is 63 pixels wide, and padding to an even number gives ceil(63 / 2) * 2 =
            // 64.
            EXPECT_EQ(stream["width"].toInt(), 64);
            continue;
        }
        EXPECT_EQ(stream["channels"].toInt(), c.channels);
        // Only the tool exports are FLAC with a fixed depth and rate; the MP3 and the clip's AAC
        // have no raw sample depth to compare.
        if (c.tool) {
            EXPECT_EQ(stream["bits_per_raw_sample"].toString(), "24");
            EXPECT_EQ(stream["sample_rate"].toString(), "48000");
        }
    }
    // Only the output: the source is only read and the work folder is gone.
    EXPECT_EQ(entries(out.path()), QStringList {QString::fromUtf8(c.name)});
}

// Both vocal extractions come out mono while the two removing tools keep stereo. The tool rows mix
// both values of `audioOnly` and both kinds of source, since neither may change the type of
// output.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, ExportKind,
    ::testing::Values(Kind {"Talk.mkv", false, std::nullopt, "Talk – Clip.mp4", true, 2},
                      Kind {"Talk.mkv", true, std::nullopt, "Talk – Audio.mp3", false, 2},
                      Kind {"Song.wav", false, AudioTool::removeVocals, "Song – Remove Vocals.flac", false, 2},
                      Kind {"Song.wav", false, AudioTool::extractVocals, "Song – Extract Vocals.flac", false, 1},
                      Kind {"Talk.mkv", true, AudioTool::extractVoice, "Talk – Extract Voice.flac", false, 1},
                      Kind {"Song.wav", true, AudioTool::removeEcho, "Song – Remove Echo.flac", false, 2}),
    kindName);

TEST_F(Export, RangeBecomesSeekAndLength)
{
    const Outcome whole = run(source("Song.wav"), true, 0, 1.5, std::nullopt);
    ASSERT_TRUE(whole.saved) << whole.failure.toStdString();
    const QStringList plain = ffmpegCall(whole);
    // A start of zero adds no seek at all, so the input options follow "-n" directly.
    EXPECT_FALSE(plain.contains(QStringLiteral("-ss")));
    EXPECT_EQ(plain.mid(0, 8), (QStringList {"-nostdin", "-n", "-protocol_whitelist", "file", "-format_whitelist",
                                             "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,mp3,ogg,flac,wav", "-i",
                                             source("Song.wav")}));
    // "-t" takes a length, not an end position. It comes after the input, at index 8, right behind
    // the eight arguments checked above.
    EXPECT_EQ(plain.mid(8, 2), (QStringList {"-t", "1.500000"}));

    // Half a millisecond past the end is accepted, and the length stops at the end.
    const Outcome late = run(source("Song.wav"), true, 0.25, 1.5004, std::nullopt);
    ASSERT_TRUE(late.saved) << late.failure.toStdString();
    const QStringList seek = ffmpegCall(late);
    // Placed before "-i", the seek applies to the input, so the length that follows counts from
    // 0.25 seconds.
    EXPECT_EQ(seek.mid(0, 4), (QStringList {"-nostdin", "-n", "-ss", "0.250000"}));
    const qsizetype input = seek.indexOf(QStringLiteral("-i"));
    // The four input restrictions must stand directly before "-i", because ffmpeg applies options
    // to the next file named. The source is at input + 1, which puts the length at input + 2.
    EXPECT_EQ(seek.mid(input - 4, 4), LocalMediaJob::localInput());
    // The end is first cut from 1.5004 to 1.5, and 1.5 - 0.25 leaves 1.25.
    EXPECT_EQ(seek.mid(input + 2, 2), (QStringList {"-t", "1.250000"}));
    EXPECT_EQ(QFileInfo(*late.saved).fileName(), "Song – Audio (2).mp3");

    struct Case {
        double start, end;
    };
    // 1.501 is a full millisecond late and goes beyond the tolerance. {1.5, 1.5004} lies within
    // it, but nothing remains once the end is cut to 1.5. NaN makes every ordered comparison
    // false, so a check that only looks for values that are too small or too large would let it
    // through.
    for (const Case c : {Case {1, 1}, Case {0, 1.501}, Case {-0.1, 1}, Case {1.5, 1.5004}, Case {0.5, 0.2},
                         Case {qQNaN(), 1}, Case {0, qInf()}}) {
        const Outcome refused = run(source("Song.wav"), true, c.start, c.end, std::nullopt);
        EXPECT_EQ(refused.failure, rangeSentence) << c.start << " " << c.end;
        // The refusal must come before any ffmpeg launch; a probe is allowed, since the
        // recording's length has to come from somewhere.
        EXPECT_TRUE(ffmpegCall(refused).isEmpty());
    }
    // Only the two successful exports above left a file.
    EXPECT_EQ(entries(out.path()).size(), 2);
}

TEST_F(Export, MonoSources)
{
    // These two tools work on the difference between channels, which a mono source cannot offer,
    // so the export is refused before decoding.
    for (AudioTool tool : {AudioTool::removeVocals, AudioTool::extractVocals}) {
        const Outcome refused = run(source("Mono.wav"), true, 0, 1, tool);
        EXPECT_EQ(refused.failure, needsStereo);
        EXPECT_TRUE(ffmpegCall(refused).isEmpty());
    }
    EXPECT_TRUE(entries(out.path()).isEmpty());

    for (AudioTool tool : {AudioTool::extractVoice, AudioTool::removeEcho}) {
        const Outcome r = run(source("Mono.wav"), true, 0, 1, tool);
        ASSERT_TRUE(r.saved) << r.failure.toStdString();
        const QStringList decode = ffmpegCall(r, 0);
        const qsizetype filter = decode.indexOf(QStringLiteral("-af"));
        ASSERT_GT(filter, 0);
        // The single channel is copied to both sides, so the working file is stereo whatever the
        // source was.
        EXPECT_EQ(decode.mid(filter, 4), (QStringList {"-af", "pan=stereo|c0=c0|c1=c0", "-f", "f32le"}));
        const QStringList encode = ffmpegCall(r, 1);
        // Index 11 is the working file, whose folder name changes with each export, so it is
        // compared with itself and only the arguments around it are fixed. The filter's value
        // follows at index 13.
        EXPECT_EQ(encode.mid(0, 12), (QStringList {"-nostdin", "-n", "-protocol_whitelist", "file", "-f", "f32le",
                                                   "-ar", "48000", "-ac", "1", "-i", encode.value(11)}));
        EXPECT_TRUE(encode.value(13).startsWith(QLatin1String("volume=")));
        LocalMediaJob probe({QStringLiteral("/usr/bin")});
        // Even removeEcho, which saves two channels for Song.wav, gives one channel for a mono
        // source.
        EXPECT_EQ(probe.probe(QUrl::fromLocalFile(*r.saved)).channels, 1);
    }
}

TEST_F(Export, TracksMustBeThere)
{
    // A cover picture is no video to clip, but its audio can be used.
    EXPECT_EQ(run(source("Cover.mp3"), false, 0, 1, std::nullopt).failure, unavailable);
    // The picture must not end up in the MP3 either, as the export's own check refuses an MP3 that
    // carries video.
    EXPECT_TRUE(run(source("Cover.mp3"), true, 0, 1, std::nullopt).saved);
    EXPECT_TRUE(run(source("Cover.mp3"), true, 0, 1, AudioTool::extractVoice).saved);

    // A video without audio makes a clip without audio, and nothing else.
    const Outcome clip = run(source("Silent.mkv"), false, 0, 1, std::nullopt);
    ASSERT_TRUE(clip.saved) << clip.failure.toStdString();
    LocalMediaJob probe({QStringLiteral("/usr/bin")});
    const LocalMediaJob::Info info = probe.probe(QUrl::fromLocalFile(*clip.saved));
    EXPECT_TRUE(info.video);
    // The missing track is tolerated because the clip maps audio as "0:a:0?", where the question
    // mark makes the stream optional.
    EXPECT_FALSE(info.audio);
    EXPECT_EQ(run(source("Silent.mkv"), true, 0, 1, std::nullopt).failure, unavailable);
    EXPECT_EQ(run(source("Silent.mkv"), true, 0, 1, AudioTool::removeEcho).failure, unavailable);
    EXPECT_TRUE(noWorkFolder());
}

TEST_F(Export, ExistingFilesAreNeverReplaced)
{
    TempDir names;
    // The bytes are still Matroska under an .mp4 name. The export's name is built from the base
    // name "Talk" alone.
    const QString talk = names.write(QStringLiteral("Talk.mp4"), testsupport::readAll(source("Talk.mkv")));
    const QString existing = out.write(QStringLiteral("Talk – Audio.mp3"), "keep me");
    const Outcome r = run(talk, true, 0, 1, std::nullopt);
    ASSERT_TRUE(r.saved) << r.failure.toStdString();
    EXPECT_EQ(QFileInfo(*r.saved).fileName(), "Talk – Audio (2).mp3");
    EXPECT_EQ(testsupport::readAll(existing), "keep me");

    // With every name up to (999) taken there is no place left.
    for (int n = 3; n <= 999; ++n)
        out.write(QStringLiteral("Talk – Audio (%1).mp3").arg(n), "taken");
    const Outcome full = run(talk, true, 0, 1, std::nullopt);
    EXPECT_EQ(full.failure, "There are too many copies here. Choose another folder.");
    // The plain name, the (2) saved above and the 997 files from (3) to (999) make 999, so the
    // refused export added nothing.
    EXPECT_EQ(entries(out.path()).size(), 999);
    EXPECT_TRUE(noWorkFolder());
}

// Names are the user's text: long, multi-byte, or shaped like options, quotes and lines.
TEST_F(Export, OutsideNamesStayNames)
{
    TempDir names;
    const QByteArray wav = testsupport::readAll(source("Song.wav"));
    struct Case {
        QString name;
        QString saved;
    };
    // With its extension this is 254 bytes, just under the usual limit of 255 for one file name.
    // Adding a suffix to the whole name would exceed it, so the base is cut to 180 bytes.
    const QString longName(250, QLatin1Char('n'));
    QString wide = QStringLiteral("x");
    for (int i = 0; i < 100; ++i)
        wide += QChar(0x00E9); // two bytes each: 201 bytes, cut to 179
    // For `wide`, byte 180 falls in the middle of a two-byte letter. The cut moves back to 179
    // bytes, which are the x and 89 letters, or 90 characters in all.
    const Case cases[] = {
        {longName + QStringLiteral(".wav"), QString(180, QLatin1Char('n')) + QStringLiteral(" – Audio.mp3")},
        {wide + QStringLiteral(".wav"), wide.left(90) + QStringLiteral(" – Audio.mp3")},
        {QStringLiteral("-y -i \"it's\"\nnext line.wav"), QStringLiteral("-y -i \"it's\"\nnext line – Audio.mp3")},
        {QStringLiteral("-.wav"), QStringLiteral("- – Audio.mp3")},
        {QStringLiteral("file:concat|x.wav"), QStringLiteral("file:concat|x – Audio.mp3")},
        // Characters that a URL or a shell would read as syntax.
        {QStringLiteral("$(touch x) `id` \\ 100% #1 ?.wav"), QStringLiteral("$(touch x) `id` \\ 100% #1 ? – Audio.mp3")},
    };
    for (const Case& c : cases) {
        const QString from = names.write(c.name, wav);
        const Outcome r = run(from, true, 0, 1, std::nullopt);
        ASSERT_TRUE(r.saved) << c.name.toStdString() << ": " << r.failure.toStdString();
        EXPECT_EQ(QFileInfo(*r.saved).fileName(), c.saved);
        // The file must lie directly in the destination, so no part of the name was taken for a
        // path.
        EXPECT_EQ(QFileInfo(*r.saved).absolutePath(), QFileInfo(out.path()).absoluteFilePath());
    }
    EXPECT_EQ(entries(out.path()).size(), int(std::size(cases)));

    // A name that is not UTF-8 cannot be reached through a text path; it is refused cleanly.
    const QByteArray raw = QFile::encodeName(names.path()) + "/bad\xff\xfe.wav";
    // Created through the system call because a QString cannot carry these bytes unchanged.
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, wav.constData(), size_t(wav.size())), wav.size());
    ::close(fd);
    EXPECT_EQ(run(QFile::decodeName(raw), true, 0, 1, std::nullopt).failure,
              "The saved file is missing or unreadable. Check its location in Finder.");
    ::unlink(raw.constData()); // the temporary folder cannot name it either
    EXPECT_EQ(entries(out.path()).size(), int(std::size(cases)));
}

TEST_F(Export, BadSourcesAndFolders)
{
    TempDir bad;
    const QString empty = bad.write(QStringLiteral("empty.mkv"), {});
    EXPECT_EQ(run(empty, true, 0, 1, std::nullopt).failure, "Could not read the duration or tracks in this file.");

    LocalMediaJob job({QStringLiteral("/usr/bin")});
    // Returns the failure sentence, or "<saved>" if the export went through, which no expectation
    // below accepts. One job serves all the calls, so a refusal must leave it usable.
    const auto exportTo = [&](const QUrl& folder) {
        try {
            job.exportCopy(QUrl::fromLocalFile(source("Song.wav")), folder, true, 0, 1, std::nullopt);
        } catch (const LocalMediaJob::Failure& failure) {
            return failure.message();
        }
        return QStringLiteral("<saved>");
    };
    // Three kinds of bad destination give the same sentence: a missing folder, a path that is a
    // file, and a URL that is not local.
    EXPECT_EQ(exportTo(QUrl::fromLocalFile(bad.file(QStringLiteral("absent")))), notWritable);
    EXPECT_EQ(exportTo(QUrl::fromLocalFile(empty)), notWritable);
    EXPECT_EQ(exportTo(QUrl(QStringLiteral("https://example.com/folder"))), notWritable);

    // A folder we may not write to. Root may write anywhere on a writable file system, so
    // there the test takes a kernel folder that nobody may write.
    QString locked = bad.file(QStringLiteral("locked"));
    QDir().mkpath(locked);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    if (::access(QFile::encodeName(locked).constData(), W_OK) == 0)
        locked = QStringLiteral("/proc/sys/kernel");
    // Checked again because `locked` may now name the kernel folder. If even that is writable,
    // there is nothing to test with.
    const bool available = ::access(QFile::encodeName(locked).constData(), W_OK) != 0;
    if (available) {
        EXPECT_EQ(exportTo(QUrl::fromLocalFile(locked)), notWritable);
    }
    // Restored before the skip, since GTEST_SKIP leaves the function at once. The literal path is
    // repeated because `locked` may have been changed.
    QFile::setPermissions(bad.file(QStringLiteral("locked")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!available)
        GTEST_SKIP() << "no read-only folder available";
}

TEST_F(Export, CancelLeavesNothingBehind)
{
    // While a tool runs: the clip and MP3 encoders, the decoder and the FLAC encoder.
    struct Case {
        const char* cancelOn;
        bool audioOnly;
        std::optional<AudioTool> tool;
    };
    // Each text first appears in the launch that is meant to be interrupted. "working.f32" is
    // already the decoder's output, so that row stops at the decoder, while "export.flac" is not
    // seen until the encoder starts.
    const Case cases[] = {
        {"export.mp4", false, std::nullopt},
        {"export.mp3", true, std::nullopt},
        {"working.f32", true, AudioTool::removeEcho},
        {"export.flac", true, AudioTool::removeVocals},
    };
    for (const Case& c : cases) {
        const Outcome r = run(source("Talk.mkv"), c.audioOnly, 0, 1.5, c.tool, QString::fromUtf8(c.cancelOn));
        EXPECT_EQ(r.failure, "<cancelled>") << c.cancelOn;
        EXPECT_TRUE(entries(out.path()).isEmpty()) << c.cancelOn;
    }

    // Before anything ran: no tool starts.
    LocalMediaJob job({QStringLiteral("/usr/bin")});
    // A cancel that comes before the export must hold; starting the export may not clear it.
    job.cancel();
    const Outcome early = run(source("Song.wav"), true, 0, 1, std::nullopt, {}, &job);
    EXPECT_EQ(early.failure, "<cancelled>");
    EXPECT_TRUE(early.calls.isEmpty());
    EXPECT_TRUE(entries(out.path()).isEmpty());
}

// Every tool call of each kind, argument for argument; the hidden work folder is owner-only
// while the tools run and gone afterwards.
TEST_F(Export, EachKindRunsExactlyTheseCommands)
{
    // The source and the finished export are probed with the same arguments, so both checks see
    // the same facts.
    const QStringList probeHead = LocalMediaJob::localInput()
        + QStringList {"-show_entries", "format=duration:stream=codec_type,channels:stream_disposition=attached_pic",
                       "-of", "json", "-i"};
    const QStringList restrictions = LocalMediaJob::localInput();
    // Tags and chapters of the source are kept out of the result.
    const QStringList strip = {"-map_metadata", "-1", "-map_chapters", "-1"};
    const auto probeOf = [&](const QString& path) { return QStringList {"ffprobe"} + probeHead + QStringList {path}; };
    // The gain depends on the samples, so it is masked as "<g>" here and checked for its form
    // only. FLAC takes 24-bit audio in 32-bit samples, hence the sample format together with the
    // raw depth.
    const auto encode = [](const char* channels) {
        return QStringList {"ffmpeg", "-nostdin", "-n", "-protocol_whitelist", "file", "-f", "f32le", "-ar", "48000",
                            "-ac", channels, "-i", "<work>/working.f32", "-af", "volume=<g>", "-c:a", "flac",
                            "-sample_fmt", "s32", "-bits_per_raw_sample", "24", "<work>/export.flac"};
    };

    struct Case {
        const char* source;
        bool audioOnly;
        std::optional<AudioTool> tool;
        double start, end;
        QList<QStringList> calls; // the source's path is "<source>"
    };
    // The lengths follow from the ranges: 1.2 - 0.25 = 0.95, and 1.5004 is cut to 1.5 before 0.5
    // is taken off, leaving 1. The capital V in "0:V:0" skips attached pictures, so a cover can't
    // be taken for the video.
    const Case cases[] = {
        {"Talk.mkv", false, std::nullopt, 0.25, 1.2,
         {probeOf("<source>"),
          QStringList {"ffmpeg", "-nostdin", "-n", "-ss", "0.250000"} + restrictions
              + QStringList {"-i", "<source>", "-t", "0.950000"} + strip
              + QStringList {"-map", "0:V:0", "-map", "0:a:0?", "-c:v", "libx264", "-preset", "veryfast", "-threads",
                             "4", "-crf", "18", "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-pix_fmt", "yuv420p",
                             "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", "<work>/export.mp4"},
          probeOf("<work>/export.mp4")}},
        {"Song.wav", true, std::nullopt, 0, 1.5,
         {probeOf("<source>"),
          QStringList {"ffmpeg", "-nostdin", "-n"} + restrictions + QStringList {"-i", "<source>", "-t", "1.500000"}
              + strip + QStringList {"-map", "0:a:0", "-vn", "-c:a", "libmp3lame", "-b:a", "192k", "<work>/export.mp3"},
          probeOf("<work>/export.mp3")}},
        {"Song.wav", false, AudioTool::removeVocals, 0.5, 1.5004,
         {probeOf("<source>"),
          QStringList {"ffmpeg", "-nostdin", "-n", "-ss", "0.500000"} + restrictions
              + QStringList {"-i", "<source>", "-t", "1.000000"} + strip
              + QStringList {"-map", "0:a:0", "-vn", "-ar", "48000", "-ac", "2", "-f", "f32le", "<work>/working.f32"},
          encode("2"), probeOf("<work>/export.flac")}},
        {"Mono.wav", true, AudioTool::extractVoice, 0, 1,
         {probeOf("<source>"),
          QStringList {"ffmpeg", "-nostdin", "-n"} + restrictions + QStringList {"-i", "<source>", "-t", "1.000000"}
              + strip
              + QStringList {"-map", "0:a:0", "-vn", "-ar", "48000", "-ac", "2", "-af", "pan=stereo|c0=c0|c1=c0", "-f",
                             "f32le", "<work>/working.f32"},
          encode("1"), probeOf("<work>/export.flac")}},
    };

    // Matches the destination followed by ".ostrel-" and an uppercase UUID. The path is escaped
    // since it may hold characters with a meaning in a pattern, and the lookahead leaves the slash
    // in place, giving "<work>/export.mp3".
    const QRegularExpression work('^' + QRegularExpression::escape(out.path())
                                  + "/\\.ostrel-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}(?=/)");
    // Six decimals and a value below 2; any other form stays unmasked and makes the comparison
    // fail.
    const QRegularExpression volume("^volume=[01]\\.[0-9]{6}$");
    for (const Case& c : cases) {
        const QString from = source(c.source);
        LocalMediaJob job({QStringLiteral("/usr/bin")});
        QList<QStringList> seen;
        QStringList workFolders;
        // Records each launch in a form that can be compared, then notes what the destination
        // holds at that moment along with its permissions.
        alsoOnLaunch = [&](const QString& name, const QStringList& arguments) {
            QStringList call {name};
            for (QString argument : arguments) {
                argument.replace(work, QStringLiteral("<work>"));
                if (argument == from)
                    argument = QStringLiteral("<source>");
                if (volume.match(argument).hasMatch())
                    argument = QStringLiteral("volume=<g>");
                call << argument;
            }
            seen << call;
            for (const QString& entry : entries(out.path())) {
                struct stat status {};
                ::lstat(QFile::encodeName(out.file(entry)).constData(), &status);
                // The mask keeps the permission bits and drops the file type; base 8 turns them
                // into text such as "700".
                workFolders << entry + QStringLiteral(" %1").arg(status.st_mode & 07777, 0, 8);
            }
        };
        const Outcome r = run(from, c.audioOnly, c.start, c.end, c.tool, {}, &job);
        ASSERT_TRUE(r.saved) << c.source << ": " << r.failure.toStdString();
        EXPECT_EQ(seen, c.calls) << c.source;
        // One work folder, owner-only, the same for every tool after the first probe.
        ASSERT_EQ(workFolders.size(), c.calls.size() - 1) << workFolders.join(' ').toStdString();
        EXPECT_TRUE(workFolders.first().startsWith(QLatin1String(".ostrel-")));
        EXPECT_TRUE(workFolders.first().endsWith(QLatin1String(" 700")));
        EXPECT_EQ(workFolders.count(workFolders.first()), workFolders.size());
        EXPECT_TRUE(noWorkFolder());
        // The next case counts the entries in this folder again, so the saved file has to go.
        QFile::remove(*r.saved);
    }
    // The hook refers to variables of the loop that no longer exist, so it must not stay set.
    alsoOnLaunch = {};
}

// A failing or misbehaving ffmpeg ends the export with the sentence of its step, and the work
// folder goes with it.
TEST_F(Export, ToolFailuresLeaveNothingBehind)
{
    const QString exportFailed = QStringLiteral("Could not export this section. Try a longer range or another file.");
    const QString missingTrack = QStringLiteral("The export is missing a track. Try another range.");
    // Builds a script whose loop ends with the last argument in $last, which is the output path.
    // Copying a ready file there imitates an ffmpeg that succeeds with the wrong content.
    const auto copyTo = [](const QString& path) {
        return "for a; do last=$a; done\ncp '" + QFile::encodeName(path) + "' \"$last\"";
    };
    struct Case {
        const char* source;
        bool audioOnly;
        std::optional<AudioTool> tool;
        QByteArray script;
        QString sentence;
    };
    // The text on stderr decides the sentence where it names a cause: a full disk during decoding
    // is reported as such and not as a decoding error. The killed tool prints nothing and gets the
    // general sentence. The last two scripts exit with 0, so only the probe of the output can
    // catch them.
    const Case cases[] = {
        {"Talk.mkv", false, std::nullopt, "echo 'Conversion failed!' >&2; exit 1", exportFailed},
        {"Song.wav", true, std::nullopt, "echo 'Conversion failed!' >&2; exit 1", exportFailed},
        {"Song.wav", false, AudioTool::removeEcho, "echo 'Invalid data found' >&2; exit 1",
         QStringLiteral("Could not decode the first audio track.")},
        {"Song.wav", false, AudioTool::extractVoice, "echo 'No space left on device' >&2; exit 1",
         QStringLiteral("The destination is full. Free space or choose another folder.")},
        {"Talk.mkv", true, std::nullopt, "echo 'export.mp3: Permission denied' >&2; exit 1",
         QStringLiteral("Check access to the source and save folder.")},
        {"Talk.mkv", false, std::nullopt, "kill -9 $$", exportFailed},
        // A clip that lost the source's audio, an MP3 that carries video.
        {"Talk.mkv", false, std::nullopt, copyTo(source("Silent.mkv")), missingTrack},
        {"Song.wav", true, std::nullopt, copyTo(source("Talk.mkv")), missingTrack},
    };
    for (const Case& c : cases) {
        TempDir tools;
        ASSERT_TRUE(testsupport::linkTool(QStringLiteral("/usr/bin/ffprobe"), tools.file(QStringLiteral("ffprobe"))));
        testsupport::writeScript(tools.path(), QStringLiteral("ffmpeg"), c.script);
        // The job looks for its tools in this folder only, so it gets the real ffprobe and the
        // scripted ffmpeg.
        LocalMediaJob job({tools.path()});
        const Outcome r = run(source(c.source), c.audioOnly, 0, 1, c.tool, {}, &job);
        EXPECT_EQ(r.failure, c.sentence) << c.script.constData();
        EXPECT_TRUE(entries(out.path()).isEmpty()) << c.script.constData();
    }
}

// The real ffmpeg whose last write fails (here past a file size limit one byte short of the
// whole output, as on a disk that fills at the very end) says so and still exits with 0,
// leaving a truncated file that may even probe well. It must not be saved.
TEST_F(Export, AnOutputWhoseLastWriteFailedIsNotSaved)
{
    TempDir tools;
    ASSERT_TRUE(testsupport::linkTool(QStringLiteral("/usr/bin/ffprobe"), tools.file(QStringLiteral("ffprobe"))));
    const QString status = tools.file(QStringLiteral("status"));
    // The decoder runs unchanged. An encoder runs once to learn the full size, and its output is
    // deleted because "-n" refuses to overwrite. The second run may write one byte less. Ignoring
    // XFSZ matters: the signal would otherwise kill ffmpeg, whereas now the write just returns an
    // error. The exit code is stored for the test to read.
    testsupport::writeScript(tools.path(), QStringLiteral("ffmpeg"),
                             "for a; do last=$a; done\n"
                             "case \"$last\" in */working.f32) exec /usr/bin/ffmpeg \"$@\" ;; esac\n"
                             "/usr/bin/ffmpeg \"$@\" || exit $?\n"
                             "size=$(stat -c %s \"$last\"); rm -f \"$last\"\n"
                             "trap '' XFSZ\n"
                             "prlimit --fsize=$((size - 1)) /usr/bin/ffmpeg \"$@\"\n"
                             "code=$?; echo $code > '" + QFile::encodeName(status) + "'; exit $code");
    struct Case {
        const char* source;
        bool audioOnly;
        std::optional<AudioTool> tool;
    };
    const Case cases[] = {
        {"Song.wav", true, std::nullopt},
        {"Talk.mkv", false, std::nullopt},
        {"Song.wav", false, AudioTool::removeEcho},
    };
    for (const Case& c : cases) {
        // A status left by the previous case would otherwise hide that the script never got to its
        // second run.
        QFile::remove(status);
        LocalMediaJob job({tools.path()});
        const Outcome r = run(source(c.source), c.audioOnly, 0, 1.5, c.tool, {}, &job);
        EXPECT_EQ(r.failure, QStringLiteral("Could not export this section. Try a longer range or another file."))
            << c.source;
        EXPECT_TRUE(entries(out.path()).isEmpty()) << c.source;
        // Guards the premise of the test: if ffmpeg exited with an error here, the export would be
        // refused for that reason and the case would prove nothing.
        EXPECT_EQ(testsupport::readAll(status), "0\n") << c.source << ": the real ffmpeg no longer exits with 0 here";
    }
}

// The user moves the destination away while the export runs: its work folder goes with it,
// and is removed there all the same.
TEST_F(Export, AWorkFolderMovedWithTheDestinationIsStillRemoved)
{
    // With a tool there are two ffmpeg steps and processing in between; without one there is a
    // single step.
    for (const std::optional<AudioTool> tool : {std::optional<AudioTool>(), std::optional(AudioTool::removeEcho)}) {
        TempDir elsewhere;
        const QString moved = elsewhere.file(QStringLiteral("moved"));
        alsoOnLaunch = [&](const QString& name, const QStringList&) {
            // Only the first ffmpeg launch moves the folder. By then the work folder exists, as it
            // is made after the first probe.
            if (name == QLatin1String("ffmpeg") && !QFileInfo::exists(moved)) {
                ASSERT_TRUE(QDir().rename(out.path(), moved));
                // An empty folder takes the old place, so the old path still resolves but no
                // longer leads to the work folder. Removing by that path would miss it.
                ASSERT_TRUE(QDir().mkdir(out.path()));
            }
        };
        const Outcome r = run(source("Talk.mkv"), false, 0, 1.5, tool);
        alsoOnLaunch = {};
        ASSERT_TRUE(QFileInfo::exists(moved));
        EXPECT_FALSE(r.saved);
        EXPECT_TRUE(entries(moved).isEmpty()) << entries(moved).join(' ').toStdString();
        // Nothing may be written to the replacement folder either.
        EXPECT_TRUE(entries(out.path()).isEmpty());
    }
}

// A decoder that hands its samples over as slowly as they play (the real ffmpeg reading its
// input at its own pace): the processing must wait for every sample rather than take a pause
// in the writing for the end, and must still hear how the decoder ended.
TEST_F(Export, ProcessingKeepsUpWithASlowDecoder)
{
    TempDir tools;
    ASSERT_TRUE(testsupport::linkTool(QStringLiteral("/usr/bin/ffprobe"), tools.file(QStringLiteral("ffprobe"))));
    // With "-re" the decoder takes about as long as the range lasts, then runs `afterDecode`,
    // which sets how it ends. Other launches go straight to the real ffmpeg.
    const auto slowTools = [&](const QByteArray& afterDecode) {
        testsupport::writeScript(tools.path(), QStringLiteral("ffmpeg"),
                                 "for a; do last=$a; done\n"
                                 "case \"$last\" in\n"
                                 "*/working.f32) /usr/bin/ffmpeg -re \"$@\" || exit $?; " + afterDecode + " ;;\n"
                                 "*) exec /usr/bin/ffmpeg \"$@\" ;;\n"
                                 "esac");
    };
    // Compares decoded audio and not the files, so differences in the FLAC container do not count.
    const auto samplesOf = [](const QString& flac) {
        return testsupport::runMediaTool(QStringLiteral("ffmpeg"), {"-i", flac, "-f", "s32le", "-"});
    };

    slowTools("exit 0");
    for (AudioTool tool : {AudioTool::removeEcho, AudioTool::removeVocals}) {
        // The normal decoder supplies the reference; the slow run must give the same samples.
        const Outcome plain = run(source("Song.wav"), true, 0.25, 1.5, tool);
        ASSERT_TRUE(plain.saved) << plain.failure.toStdString();
        LocalMediaJob slowJob({tools.path()});
        const Outcome slow = run(source("Song.wav"), true, 0.25, 1.5, tool, {}, &slowJob);
        ASSERT_TRUE(slow.saved) << slow.failure.toStdString();
        const QByteArray expected = samplesOf(*plain.saved);
        // 1.25 seconds at 48000 Hz are 60000 frames of 4 bytes per channel, so 480000 bytes in
        // stereo. This also rules out two results that agree because both were cut short.
        EXPECT_EQ(expected.size(), 60000 * 4 * (monoOutput(tool) ? 1 : 2)) << toString(tool).toStdString();
        EXPECT_TRUE(samplesOf(*slow.saved) == expected) << toString(tool).toStdString();
        QFile::remove(*plain.saved);
        QFile::remove(*slow.saved);
    }

    // Every sample written, then a failure: the decode's sentence, not a saved file.
    slowTools("echo 'Error while decoding stream #0:0: Invalid data found when processing input' >&2; exit 1");
    // All samples are there, so the processing could finish; the decoder's exit code still has to
    // be awaited and must win.
    LocalMediaJob failing({tools.path()});
    EXPECT_EQ(run(source("Song.wav"), true, 0, 1.5, AudioTool::extractVoice, {}, &failing).failure,
              "Could not decode the first audio track.");
    EXPECT_TRUE(entries(out.path()).isEmpty());

    // Fewer samples than the processing needs, all written and the decoder done.
    slowTools("exit 0");
    // 0.005 seconds are 240 frames, while the minimum of 0.01 seconds is 480. The range itself is
    // valid, so the refusal comes from the processing, which must notice that the decoder is done
    // and not wait for more.
    LocalMediaJob brief({tools.path()});
    EXPECT_EQ(run(source("Song.wav"), true, 0, 0.005, AudioTool::extractVoice, {}, &brief).failure,
              "Choose at least 0.01 seconds of audio.");
    EXPECT_TRUE(entries(out.path()).isEmpty());

    // Cancelled while the processing waits for samples.
    slowTools("exit 0");
    // The cancel comes as the decoder starts. It would need about 1.5 seconds to deliver
    // everything, so the wait has to watch for the cancel as well as for new samples.
    LocalMediaJob cancelled({tools.path()});
    EXPECT_EQ(run(source("Song.wav"), true, 0, 1.5, AudioTool::removeVocals, QStringLiteral("working.f32"),
                  &cancelled).failure,
              "<cancelled>");
    EXPECT_TRUE(entries(out.path()).isEmpty());
}
