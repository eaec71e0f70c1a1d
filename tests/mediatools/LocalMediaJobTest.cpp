/*
 * Checks LocalMediaJob from the outside: shell scripts stand in for ffmpeg and ffprobe, and the
 * real ffprobe reads small files made on the spot. A script test writes its script into a TempDir
 * and hands that folder to the job as its search list, so the script is what runs. The job reports
 * trouble by throwing, and failureOf turns what was thrown into a string that is compared with the
 * expected sentence. The cancellation tests call cancel() before a run, during a launch and from
 * another thread, and expect the same marker each time. The remaining tests call the static
 * helpers directly and need no tool.
 */
#include "MediaTestSupport.h"

#include "mediatools/LocalMediaJob.h"
#include "support/FakeTools.h"
#include "support/Media.h"

#include <QFileInfo>
#include <QJsonDocument>

#include <atomic>
#include <gtest/gtest.h>
#include <signal.h>
#include <thread>
#include <unistd.h>

using testsupport::writeScript;
using testsupport::TempDir;

namespace {

// Gives outcomeOf a marker that no sentence equals, so a run that should have failed but did not
// shows up as a plain mismatch. Exceptions other than Failure and Cancelled pass through and fail
// the test.
QString failureOf(const std::function<void()>& run)
{
    return mediatest::outcomeOf(run, QStringLiteral("<no failure>"));
}

// Passed to execute() as its last argument and expected back word for word when the tool's output
// matches no known cause, which tells the fallback apart from the built-in sentences.
const QString unrecognised = QStringLiteral("The caller's sentence.");

} // namespace

// Which folder's tool runs, and which are passed over.
TEST(LocalMediaJobTools, LookupFollowsLinksAndSkipsWhatCannotRun)
{
    TempDir dir;
    // The order in the job's list is the order of the search. Each case below puts something
    // different at first/ffmpeg, and the word echoed back tells which folder's script ran.
    const QString first = dir.file(QStringLiteral("first"));
    const QString second = dir.file(QStringLiteral("second"));
    QDir().mkpath(first);
    writeScript(second, QStringLiteral("ffmpeg"), "echo second");

    // Not present in the first folder at all.
    EXPECT_EQ(LocalMediaJob({first, second}).execute(QStringLiteral("ffmpeg"), {}, unrecognised).trimmed(),
              "second");

    // A link to a folder and a link to a file that is not executable are passed over.
    QDir().mkpath(dir.file(QStringLiteral("a-folder")));
    // A folder normally carries the execute bit, so a check of permissions alone would take this
    // link for a tool.
    QFile::link(dir.file(QStringLiteral("a-folder")), first + QStringLiteral("/ffmpeg"));
    EXPECT_EQ(LocalMediaJob({first, second}).execute(QStringLiteral("ffmpeg"), {}, unrecognised).trimmed(),
              "second");
    // QFile::link does not replace an existing entry, so the old link has to go first; otherwise
    // the next case would test the folder link a second time. Only the link is removed, not what
    // it points to.
    QFile::remove(first + QStringLiteral("/ffmpeg"));
    dir.write(QStringLiteral("plain.txt"), "echo plain\n");
    QFile::link(dir.file(QStringLiteral("plain.txt")), first + QStringLiteral("/ffmpeg"));
    EXPECT_EQ(LocalMediaJob({first, second}).execute(QStringLiteral("ffmpeg"), {}, unrecognised).trimmed(),
              "second");

    // A link to an executable script is followed.
    QFile::remove(first + QStringLiteral("/ffmpeg"));
    // The script is called real and only the link is called ffmpeg, so the name that counts in the
    // lookup is the link's.
    const QString target = writeScript(dir.file(QStringLiteral("elsewhere")), QStringLiteral("real"), "echo linked");
    QFile::link(target, first + QStringLiteral("/ffmpeg"));
    EXPECT_EQ(LocalMediaJob({first, second}).execute(QStringLiteral("ffmpeg"), {}, unrecognised).trimmed(),
              "linked");

    // The folder holds an ffmpeg link but no ffprobe, so the search ends empty. The sentence names
    // both programs whichever one was asked for.
    EXPECT_EQ(failureOf([&] { LocalMediaJob({first}).execute(QStringLiteral("ffprobe"), {}, unrecognised); }),
              "Install FFmpeg and FFprobe, then try again.");
}

// The child sees only the two variables, the temporary folder, the null device as input, and
// "-v error" before the caller's arguments, which arrive unsplit.
TEST(LocalMediaJobTools, ChildGetsAFixedEnvironment)
{
    TempDir dir;
    // /proc/$$/environ shows the environment the shell was started with, so variables the shell
    // sets for itself later do not appear. Its entries end in zero bytes, which tr turns into
    // lines, and sort makes their order predictable.
    writeScript(dir.path(), QStringLiteral("ffprobe"),
                "tr '\\0' '\\n' < /proc/$$/environ | sort\n"
                "echo \"cwd=$(pwd -P)\"\n"
                "echo \"stdin=$(readlink /proc/$$/fd/0)\"\n"
                "for a in \"$@\"; do echo \"arg=$a\"; done");
    // Set in the test's own process: a child that inherited the environment would print it as one
    // more line and break the comparison. It is unset after the run so that later tests do not
    // carry it.
    qputenv("OSTREL_SECRET_TEST_VARIABLE", "leak");
    // The second argument has a space, a semicolon and a command substitution. If a shell ever
    // assembled the command line, it would be split or expanded and could not come back as the
    // single line arg=a b; $(x).
    const QString output = QString::fromUtf8(LocalMediaJob({dir.path()})
        .execute(QStringLiteral("ffprobe"), {QStringLiteral("-i"), QStringLiteral("a b; $(x)")}, unrecognised));
    qunsetenv("OSTREL_SECRET_TEST_VARIABLE");
    // The script prints its folder with pwd -P, which resolves links, so the expected path has to
    // be resolved too on systems where the temporary folder is reached through one.
    const QString temp = QFileInfo(QDir::tempPath()).canonicalFilePath();
    EXPECT_EQ(output,
              QStringLiteral("LANG=en_US.UTF-8\nPATH=/usr/bin:/bin\ncwd=") + temp
                  + QStringLiteral("\nstdin=/dev/null\narg=-v\narg=error\narg=-i\narg=a b; $(x)\n"));
}

// A failing tool's output picks the sentence, whatever its letter case; else the caller's.
// ffmpeg 5.1 exits with 0 when only the last write of its output fails; its lines are as it
// prints them on a full disk and past a file size limit.
TEST(LocalMediaJobTools, FailuresMapToSentences)
{
    struct Case {
        const char* output;
        int status;
        const char* sentence;
    };
    // The fourth row contains both phrases and shows that a full disk is tested before a refused
    // permission. The last three rows exit with 0 and must fail all the same: one gets the disk
    // sentence, while the other two match no known cause and get the caller's.
    const Case cases[] = {
        {"Error writing trailer: No Space Left on device", 1, "The destination is full. Free space or choose another folder."},
        {"UNKNOWN ENCODER 'libx264'", 1, "This copy of FFmpeg needs the H.264 and MP3 encoders."},
        {"out.mp4: Permission denied", 1, "Check access to the source and save folder."},
        {"no space left and permission denied", 1, "The destination is full. Free space or choose another folder."},
        {"Invalid data found when processing input", 1, "The caller's sentence."},
        {"", 1, "The caller's sentence."},
        {"Error writing trailer of /f/export.flac: No space left on device\n"
         "Error closing file /f/export.flac: No space left on device",
         0, "The destination is full. Free space or choose another folder."},
        {"Error writing trailer of /f/export.mp3: File too large", 0, "The caller's sentence."},
        {"Error closing file /f/export.mp3: Input/output error", 0, "The caller's sentence."},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The text goes between single quotes, so the quotes around libx264 close and reopen the
        // shell string and the script prints the name without them. The match therefore rests on
        // the words before the name. Line breaks inside the quotes are kept, which the two-line
        // row needs.
        writeScript(dir.path(), QStringLiteral("ffmpeg"),
                    QByteArray("printf '%s\\n' '") + c.output + "' >&2\nexit " + QByteArray::number(c.status));
        EXPECT_EQ(failureOf([&] { LocalMediaJob({dir.path()}).execute(QStringLiteral("ffmpeg"), {}, unrecognised); }),
                  QString::fromUtf8(c.sentence))
            << c.output;
    }
}

// A tool blocks once the pipe it writes to is full, so a job that waited for the exit before
// reading would wait for ever. Output has to be drained while the tool runs.
TEST(LocalMediaJobTools, MuchOutputDoesNotBlockTheTool)
{
    TempDir dir;
    // About 4 MB on standard error, far more than a pipe holds.
    writeScript(dir.path(), QStringLiteral("ffmpeg"), "head -c 4000000 /dev/zero | tr '\\0' 'x' >&2");
    // Each of the 4,000,000 zero bytes becomes one x, with no newline added, so a lost or repeated
    // piece changes the size. The count also shows that standard error is part of what execute()
    // returns.
    EXPECT_EQ(LocalMediaJob({dir.path()}).execute(QStringLiteral("ffmpeg"), {}, unrecognised).size(), 4000000);
}

// Here the lookup succeeds and the launch fails, which has a sentence of its own, different from
// the one for a tool that was not found.
TEST(LocalMediaJobTools, ToolThatCannotStart)
{
    TempDir dir;
    // The bytes start like an ELF file but hold no program. The literal is in two parts because a
    // hex escape takes in every hex digit that follows, and E is one. The length is 1 + 3 + 8 = 12
    // bytes.
    const QString path = dir.write(QStringLiteral("ffmpeg"), QByteArray("\x7f" "ELF garbage", 12));
    // Without the execute bit the lookup would pass over the file, and the outcome would be the
    // sentence about installing the tools.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(failureOf([&] { LocalMediaJob({dir.path()}).execute(QStringLiteral("ffmpeg"), {}, unrecognised); }),
              "macOS could not start ffmpeg. Check your installation.");
}

TEST(LocalMediaJobCancel, BeforeAnythingRanNothingStarts)
{
    TempDir dir;
    // If the script ever runs it leaves an empty file named started beside itself, so the test can
    // tell that no process was launched and not merely that the result was thrown away.
    writeScript(dir.path(), QStringLiteral("ffmpeg"), ": > \"$(dirname \"$0\")/started\"");
    LocalMediaJob job({dir.path()});
    // The request is kept by the job until execute() looks at it. The second call must change
    // nothing.
    job.cancel();
    job.cancel();
    EXPECT_EQ(failureOf([&] { job.execute(QStringLiteral("ffmpeg"), {}, unrecognised); }), "<cancelled>");
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("started"))));
    EXPECT_TRUE(job.isCancelled());
}

// Even a tool that exits with status 0 yields the cancellation once cancel() came.
TEST(LocalMediaJobCancel, ASuccessAfterCancelIsStillCancelled)
{
    TempDir dir;
    // The empty trap makes the shell ignore SIGTERM, so the script can reach its exit 0 although
    // cancel() has been called. Without it the run would usually end by the signal and would not
    // test a success.
    writeScript(dir.path(), QStringLiteral("ffmpeg"), "trap '' TERM\necho done\nexit 0");
    LocalMediaJob job({dir.path()});
    // The observer is called in the course of execute(), which places the cancellation inside the
    // run instead of before it.
    job.setLaunchObserver([&](const QString&, const QStringList&) { job.cancel(); });
    EXPECT_EQ(failureOf([&] { job.execute(QStringLiteral("ffmpeg"), {}, unrecognised); }), "<cancelled>");
    // Nothing more runs on a cancelled job.
    job.setLaunchObserver({});
    // No observer calls cancel() this time, so the outcome comes from the state left by the first
    // run: a cancelled job stays cancelled and cannot be used again.
    EXPECT_EQ(failureOf([&] { job.execute(QStringLiteral("ffmpeg"), {}, unrecognised); }), "<cancelled>");
}

// A tool that ignores SIGTERM is killed 2.0 s later; the job does not wait for it to finish.
TEST(LocalMediaJobCancel, ToolIgnoringTerminateIsKilled)
{
    TempDir dir;
    const QString ready = dir.file(QStringLiteral("ready"));
    // The ready file is created after the trap is set, so once it exists SIGTERM is known to be
    // ignored. An ignored signal stays ignored across exec, and exec puts sleep in the shell's own
    // process, so the process that gets the signals is the one that sleeps.
    writeScript(dir.path(), QStringLiteral("ffmpeg"),
                "trap '' TERM\n: > '" + ready.toUtf8() + "'\nexec /bin/sleep 30");
    LocalMediaJob job({dir.path()});
    // The flag is read while the worker is still running and so must be atomic. The outcome is a
    // plain QString and may be read only after join().
    std::atomic<bool> finished = false;
    QString outcome;
    std::thread worker([&] {
        outcome = failureOf([&] { job.execute(QStringLiteral("ffmpeg"), {}, unrecognised); });
        finished = true;
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(ready); }));
    // Called from the test's thread while the worker is inside execute().
    job.cancel();
    // Well inside the 30 s the tool would sleep, so it must have been killed.
    EXPECT_TRUE(testsupport::waitFor([&] { return finished.load(); }, 15000));
    worker.join();
    EXPECT_EQ(outcome, "<cancelled>");
}

TEST(LocalMediaJobProbe, ParsesTheAnswer)
{
    struct Case {
        const char* json;
        LocalMediaJob::Info info; // duration 0: a failure is expected
        const char* failure;
    };
    const char* unreadable = "Could not read the duration or tracks in this file.";
    const char* noTracks = "No playable video or audio track was found.";
    // A duration must be a string holding a finite number above zero: "3" passes, while the JSON
    // number 3, "inf" and "0" do not. A missing streams list, or an entry that is not an object,
    // is unreadable; a well-formed list without real video or audio gives the other sentence. An
    // attached picture is cover art and does not count as video.
    const Case cases[] = {
        {R"({"format":{"duration":"12.5"},"streams":[{"codec_type":"video"},{"codec_type":"audio","channels":2}]})",
         {12.5, true, true, 2}, ""},
        {R"({"format":{"duration":"3"},"streams":[{"codec_type":"audio","channels":2},{"codec_type":"video","disposition":{"default":0,"attached_pic":1}}]})",
         {3, false, true, 2}, ""},
        // A disposition that is not all integers, or lacks the flag, counts as real video.
        {R"({"format":{"duration":"3"},"streams":[{"codec_type":"video","disposition":{"attached_pic":1,"x":"y"}}]})",
         {3, true, false, 0}, ""},
        {R"({"format":{"duration":"3"},"streams":[{"codec_type":"video","disposition":{"default":1}}]})",
         {3, true, false, 0}, ""},
        {R"({"format":{"duration":"3"},"streams":[{"codec_type":"video","disposition":[1]}]})",
         {3, true, false, 0}, ""},
        // Only the first audio stream's channels count.
        {R"({"format":{"duration":"3"},"streams":[{"codec_type":"audio"},{"codec_type":"audio","channels":6}]})",
         {3, false, true, 0}, ""},
        {R"({"format":{"duration":"3"},"streams":[{"codec_type":"audio","channels":"2"}]})",
         {3, false, true, 0}, ""},
        {R"({"format":{"duration":"3"},"streams":[{"channels":2},{"codec_type":"audio","channels":1}]})",
         {3, false, true, 1}, ""},
        {R"({"format":{"duration":"0"},"streams":[{"codec_type":"audio"}]})", {}, unreadable},
        {R"({"format":{"duration":"N/A"},"streams":[{"codec_type":"audio"}]})", {}, unreadable},
        {R"({"format":{"duration":"inf"},"streams":[{"codec_type":"audio"}]})", {}, unreadable},
        {R"({"format":{"duration":-3},"streams":[{"codec_type":"audio"}]})", {}, unreadable},
        {R"({"format":{"duration":3},"streams":[{"codec_type":"audio"}]})", {}, unreadable},
        {R"({"format":{},"streams":[{"codec_type":"audio"}]})", {}, unreadable},
        {R"({"format":{"duration":"3"},"streams":[1]})", {}, unreadable},
        {R"({"format":{"duration":"3"}})", {}, unreadable},
        {R"([1,2])", {}, unreadable},
        {"not json", {}, unreadable},
        {R"({"format":{"duration":"3"},"streams":[]})", {}, noTracks},
        {R"({"format":{"duration":"3"},"streams":[{"codec_type":"subtitle"},{"codec_type":"video","disposition":{"attached_pic":1}}]})",
         {}, noTracks},
    };
    for (const Case& c : cases) {
        // The expected duration selects the check, since no accepted answer can have a duration of
        // 0.
        if (c.info.duration > 0)
            EXPECT_EQ(LocalMediaJob::parseProbe(c.json), c.info) << c.json;
        else
            EXPECT_EQ(failureOf([&] { LocalMediaJob::parseProbe(c.json); }), QString::fromUtf8(c.failure)) << c.json;
    }
}

// Real files through the real ffprobe.
class LocalMediaJobRealProbe : public ::testing::Test {
protected:
    // Runs once before the tests of this suite, which share the files and only read them, so the
    // encodings are made a single time.
    static void SetUpTestSuite()
    {
        folder = new TempDir;
        const QString dir = folder->path();
        // ReadsTracks relies on these numbers: one second, and two channels because of -ac 2.
        ASSERT_TRUE(testsupport::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac", "2",
                                       dir + "/tone.wav"}));
        ASSERT_TRUE(testsupport::ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=32x32:d=0.1", "-frames:v", "1",
                                       dir + "/cover.png"}));
        // Both inputs are mapped, and the picture is flagged attached_pic, so ffprobe reports a
        // video stream that must not be taken for video.
        ASSERT_TRUE(testsupport::ffmpeg({"-i", dir + "/tone.wav", "-i", dir + "/cover.png", "-map", "0", "-map", "1",
                                       "-c:a", "libmp3lame", "-c:v", "mjpeg", "-disposition:v", "attached_pic",
                                       dir + "/cover.mp3"}));
        // The sine source has one channel and nothing here widens it, hence the channel count of 1
        // expected from video.mp4.
        ASSERT_TRUE(testsupport::ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:d=1", "-f", "lavfi", "-i",
                                       "sine=duration=1", "-c:v", "libx264", "-c:a", "aac", "-shortest",
                                       dir + "/video.mp4"}));
        // Plain, intact audio, so that when this file is refused the container is the reason and
        // not the content.
        ASSERT_TRUE(testsupport::ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "pcm_s16le",
                                       dir + "/tone.avi"}));
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    static QString file(const char* name) { return folder->file(QString::fromUtf8(name)); }

    // Owned by the suite: allocated in SetUpTestSuite and deleted, with the files in it, in
    // TearDownTestSuite. file() may be called only between the two.
    static inline TempDir* folder = nullptr;
};

TEST_F(LocalMediaJobRealProbe, ReadsTracks)
{
    // The same job probes four files in a row, so a call that succeeds does not use the job up.
    LocalMediaJob job({QStringLiteral("/usr/bin")});
    const LocalMediaJob::Info tone = job.probe(QUrl::fromLocalFile(file("tone.wav")));
    EXPECT_NEAR(tone.duration, 1.0, 0.01);
    EXPECT_FALSE(tone.video);
    EXPECT_TRUE(tone.audio);
    EXPECT_EQ(tone.channels, 2);

    const LocalMediaJob::Info cover = job.probe(QUrl::fromLocalFile(file("cover.mp3")));
    EXPECT_FALSE(cover.video);
    EXPECT_TRUE(cover.audio);

    const LocalMediaJob::Info video = job.probe(QUrl::fromLocalFile(file("video.mp4")));
    EXPECT_TRUE(video.video);
    EXPECT_TRUE(video.audio);
    EXPECT_EQ(video.channels, 1);

    // A file URL may name localhost as its host and still means this machine, so the answer must
    // be equal in every field.
    QUrl localhost = QUrl::fromLocalFile(file("tone.wav"));
    localhost.setHost(QStringLiteral("localhost"));
    EXPECT_EQ(job.probe(localhost), tone);
}

// The two sentences divide the cases: one is for a URL that does not lead to a local file that can
// be opened, the other for a file that is there but cannot be understood as media.
TEST_F(LocalMediaJobRealProbe, RefusesWhatIsNotAReadableLocalMediaFile)
{
    const QString missing = QStringLiteral("The saved file is missing or unreadable. Check its location in Finder.");
    const QString unreadable = QStringLiteral("Could not read the duration or tracks in this file.");
    TempDir dir;
    const QString empty = dir.write(QStringLiteral("empty.mp4"), {});
    const QString text = dir.write(QStringLiteral("notes.mp4"), "just some text\n");
    QByteArray video = testsupport::readAll(file("video.mp4"));
    // ffmpeg writes the index of an MP4 at its end unless told otherwise, so the first third has
    // media data and no index. The name begins with a dash, as an option would.
    const QString truncated = dir.write(QStringLiteral("-truncated.mp4"), video.left(video.size() / 3));
    // The path exists and is readable; only the host differs from the localhost URL that is
    // accepted above.
    QUrl otherHost = QUrl::fromLocalFile(file("tone.wav"));
    otherHost.setHost(QStringLiteral("example.com"));

    struct Case {
        QUrl url;
        QString sentence;
    };
    const Case cases[] = {
        {QUrl::fromLocalFile(dir.file(QStringLiteral("absent.wav"))), missing},
        {QUrl::fromLocalFile(dir.path()), missing},
        {otherHost, missing},
        {QUrl(QStringLiteral("https://example.com/tone.wav")), missing},
        {QUrl::fromLocalFile(empty), unreadable},
        {QUrl::fromLocalFile(text), unreadable},
        {QUrl::fromLocalFile(truncated), unreadable},
        // A container outside the allowed list is not even opened.
        {QUrl::fromLocalFile(file("tone.avi")), unreadable},
    };
    for (const Case& c : cases) {
        LocalMediaJob job({QStringLiteral("/usr/bin")});
        EXPECT_EQ(failureOf([&] { job.probe(c.url); }), c.sentence) << c.url.toString().toStdString();
    }
    // Root can read a file whatever its permission bits say, so the case would not fail there.
    if (::geteuid() != 0) {
        const QString locked = dir.write(QStringLiteral("locked.wav"), testsupport::readAll(file("tone.wav")));
        QFile::setPermissions(locked, QFileDevice::WriteOwner);
        LocalMediaJob job({QStringLiteral("/usr/bin")});
        EXPECT_EQ(failureOf([&] { job.probe(QUrl::fromLocalFile(locked)); }), missing);
    }
}

// Numbers are written with a point and exactly six decimals, rounded: 2.0000016 becomes 2.000002,
// and 0.0000004 becomes zero. Large values get neither group separators nor an exponent, as 1e20
// shows.
TEST(LocalMediaJobText, NumbersIgnoreTheLocale)
{
    EXPECT_EQ(LocalMediaJob::decimal(12.5), "12.500000");
    EXPECT_EQ(LocalMediaJob::decimal(0.25), "0.250000");
    EXPECT_EQ(LocalMediaJob::decimal(1234567.0000004), "1234567.000000");
    EXPECT_EQ(LocalMediaJob::decimal(0.0000004), "0.000000");
    EXPECT_EQ(LocalMediaJob::decimal(2.0000016), "2.000002");
    EXPECT_EQ(LocalMediaJob::decimal(1e20), "100000000000000000000.000000");
}

// Only the last extension is dropped. What remains is cut to at most 180 bytes of UTF-8, not
// counting the separator and label that follow: 300 letters become 180, and exactly 180 stay as
// they are.
TEST(LocalMediaJobText, StemsAreCutAtCharacterBoundaries)
{
    const QString label = QStringLiteral("Remove Echo");
    EXPECT_EQ(LocalMediaJob::outputStem(QStringLiteral("Interview.mov"), label), "Interview – Remove Echo");
    EXPECT_EQ(LocalMediaJob::outputStem(QStringLiteral("archive.tar.gz"), label), "archive.tar – Remove Echo");
    EXPECT_EQ(LocalMediaJob::outputStem(QStringLiteral("noextension"), label), "noextension – Remove Echo");

    const QString suffix = QStringLiteral(" – ") + label;
    // Checks that the ending survived the cut and takes it off, so that the cases below can look
    // at the shortened name alone.
    const auto stemOf = [&](const QString& name) {
        QString stem = LocalMediaJob::outputStem(name, label);
        EXPECT_TRUE(stem.endsWith(suffix));
        stem.chop(suffix.size());
        return stem;
    };
    EXPECT_EQ(stemOf(QString(300, QLatin1Char('a')) + QStringLiteral(".mp4")), QString(180, QLatin1Char('a')));
    EXPECT_EQ(stemOf(QString(180, QLatin1Char('b')) + QStringLiteral(".mp4")), QString(180, QLatin1Char('b')));

    // One ASCII letter then three-byte characters: 1 + 59 × 3 = 178 bytes is the most that fits.
    const QString dashes(80, QChar(0x2013));
    EXPECT_EQ(stemOf(QStringLiteral("a") + dashes + QStringLiteral(".mp4")),
              QStringLiteral("a") + QString(59, QChar(0x2013)));
    // Four-byte characters are never split into surrogate halves.
    QString emoji;
    for (int i = 0; i < 50; ++i)
        emoji += QString::fromUcs4(U"\U0001F3B5", 1);
    const QString cutEmoji = stemOf(QStringLiteral("xy") + emoji + QStringLiteral(".mp3"));
    // 2 + 44 × 4 = 178 bytes; a 45th character would make 182, past the limit of 180.
    EXPECT_EQ(cutEmoji.toUtf8().size(), 2 + 44 * 4);
    // A lone surrogate has no UTF-8 form and would come back as a replacement character, so the
    // round trip would differ if a pair had been split.
    EXPECT_EQ(QString::fromUtf8(cutEmoji.toUtf8()), cutEmoji);
    // A letter with a combining accent goes as a whole.
    QString accented;
    for (int i = 0; i < 70; ++i)
        accented += QStringLiteral("e\u0301");
    // Each pair takes 1 + 2 = 3 bytes, so 60 pairs fill the 180 bytes exactly. In UTF-16 a pair is
    // two units, hence left(2 * 60).
    const QString cutAccented = stemOf(accented + QStringLiteral(".wav"));
    EXPECT_EQ(cutAccented, accented.left(2 * 60));
}

// A host process that ignores SIGCHLD gets no exit status from the kernel; a tool whose status
// is unknown must not pass for one that succeeded.
TEST(LocalMediaJobTools, UnknownExitStatusIsAFailure)
{
    TempDir dir;
    // The text matches no known cause, so the caller's sentence is expected once the job treats
    // the run as failed.
    writeScript(dir.path(), QStringLiteral("ffmpeg"), "echo 'Conversion failed!' >&2\nexit 1");
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // The disposition belongs to the whole process. It is kept here and put back before the
    // outcome is checked, or every later test that starts a tool would lose its exit status as
    // well.
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
    const QString outcome =
        failureOf([&] { LocalMediaJob({dir.path()}).execute(QStringLiteral("ffmpeg"), {}, unrecognised); });
    ::sigaction(SIGCHLD, &previous, nullptr);
    EXPECT_EQ(outcome, unrecognised);
}
