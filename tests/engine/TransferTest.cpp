/*
 * Runs real Transfer jobs against a fake yt-dlp and checks the events they send, the files they
 * leave and the processes they start. A test writes a scenario name for the fake, makes a Job
 * whose callback records the events, starts it and waits for the finished event; the fake's notes
 * in the tools folder tell what was launched. Groups of child processes are collected across
 * tests, and a global environment checks at the end that none is left. Further tests cover
 * ToolCheck, the fake's own handling of options, and the writing of playlist files. The scenario
 * has to be written before the job starts.
 */
#include "engine/ToolCheck.h"
#include "engine/Transfer.h"
#include "engine/TransferPrivate.h"

#include "TransferTestSupport.h"
#include "support/FakeTools.h"
#include "support/Media.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <set>
#include <vector>

using Kind = TransferEvent::Kind;

namespace {

const QString jobLink = QStringLiteral("https://www.youtube.com/watch?v=SCENARIO123");
const QString unverified =
    QStringLiteral("The output file could not be verified. Check the destination folder.");
const QString nothingSaved =
    QStringLiteral("No matching media was saved. Check the link, connection and quality.");
const QString finishing = QStringLiteral("Finishing file…");
// The title as it stands in a file name: the bar, colon and angle brackets are replaced by
// full-width forms. The title event in SingleVideo keeps the plain characters, so the two must not
// be swapped.
const QString clipName = QStringLiteral("Tëst “clip” ｜ one： 東京 & ＜b＞ [SCENARIO123]");

// Every process group a job's child led; none may outlive the suite.
std::set<pid_t>& groupsSeen()
{
    // A local static is created at first use, so it does not depend on the order in which globals
    // are initialized.
    static std::set<pid_t> groups;
    return groups;
}

// Looks at the recorded groups once, after all tests have run. This catches a child that outlives
// its own test even when that test passed.
class NoOrphans : public ::testing::Environment {
public:
    void TearDown() override
    {
        for (const pid_t group : groupsSeen()) {
            // waitFor is true as soon as the group is gone, so its negation means still alive
            // after five seconds.
            const bool alive =
                !testsupport::waitFor([&] { return !enginetest::groupAlive(group); }, 5000);
            EXPECT_FALSE(alive) << "process group " << group << " outlived the tests";
            // A negative number addresses the whole process group, so helpers started by the child
            // end with it.
            if (alive)
                ::kill(-group, SIGKILL);
        }
    }
};

// GoogleTest owns the environment from here on and deletes it, and it has to be registered before
// the tests run. A global initializer does that without needing a main function of its own.
[[maybe_unused]] const auto* const noOrphans = ::testing::AddGlobalTestEnvironment(new NoOrphans);

// Tiny real media made once per run with the real ffmpeg.
const QString& mediaFolder()
{
    // The static directory lasts until the program exits and then removes itself, so all tests can
    // copy from it.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/ostrel-media-XXXXXX"));
    // Runs once, on the first call. The MP4 has to come first because the MKV is made from it by
    // copying the streams; the && chain stops at the first failure, and the function then returns
    // an empty path, which SetUp checks.
    static const bool made = [] {
        const QString video = folder.filePath("media.mp4");
        return testsupport::makeMedia(video, {"-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=0.5", "-f",
                                              "lavfi", "-i", "sine=duration=0.5", "-c:v", "mpeg4", "-c:a", "aac",
                                              "-shortest"})
            && testsupport::makeMedia(folder.filePath("media.mkv"), {"-i", video, "-c", "copy"})
            && testsupport::makeMedia(folder.filePath("media.mp3"),
                                      {"-f", "lavfi", "-i", "sine=duration=0.5", "-c:a", "libmp3lame"});
    }();
    static const QString path = made ? folder.path() : QString();
    return path;
}

// What a test holds of one job. The events and the thread flag sit behind shared pointers that the
// callback shares, so copying a Job does not split the record, and events still arrive after the
// transfer pointer is given up.
struct Job {
    std::shared_ptr<Transfer> transfer;
    std::shared_ptr<std::vector<TransferEvent>> events = std::make_shared<std::vector<TransferEvent>>();
    std::shared_ptr<bool> offMainThread = std::make_shared<bool>(false);

    bool finished() const
    {
        return std::any_of(events->begin(), events->end(),
                           [](const TransferEvent& e) { return e.kind == Kind::finished; });
    }
    bool has(Kind kind) const
    {
        return std::any_of(events->begin(), events->end(),
                           [&](const TransferEvent& e) { return e.kind == kind; });
    }
    // Reads the last event, so there must be at least one. It is the job's final message only once
    // the finished event has come in as the last one, which finish() checks.
    std::optional<QString> message() const { return events->back().message; }
    // Keeps the order of arrival, so comparing lists also checks the sequence of events of one
    // kind.
    QStringList texts(Kind kind) const
    {
        QStringList list;
        for (const TransferEvent& e : *events)
            if (e.kind == kind)
                list.append(e.text);
        return list;
    }
};

// Gives each test its own tools folder and work folder. The tools folder holds the fakes and their
// notes, such as pids, runs and args; the work folder holds what the job saves.
class TransferRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no job runs with half
        // the fixtures in place.
        ASSERT_FALSE(mediaFolder().isEmpty()) << "ffmpeg could not make the media fixtures";
        ASSERT_TRUE(testsupport::makeTransferTools(m_tools.path()));
        for (const char* name : {"media.mp4", "media.mkv", "media.mp3"})
            ASSERT_TRUE(QFile::copy(mediaFolder() + "/" + name, tool(name)));
    }

    void TearDown() override
    {
        // Whatever a failed test left running must not survive it.
        for (const pid_t group : groups())
            if (enginetest::groupAlive(group))
                ::kill(-group, SIGKILL);
    }

    QString tool(const QString& name) const { return m_tools.file(name); }
    QString folder() const { return m_work.file("Saved"); }
    // The job reports saved files under the resolved path, so expectations must use this form too.
    // canonicalFilePath is empty for a folder that does not exist, so call it only after the job
    // has created it.
    QString resolvedFolder() const { return QFileInfo(folder()).canonicalFilePath(); }

    // Applies to the next launch of the fake, so it has to be called before start().
    void scenario(const QString& name) { m_tools.write("scenario", name.toUtf8() + "\n"); }

    TransferOptions options() const
    {
        TransferOptions o;
        o.directory = folder();
        return o;
    }

    // A playlist job that asks for an M3U playlist.
    TransferOptions playlistWithM3U() const
    {
        TransferOptions o = options();
        o.playlist = true;
        Tuning tune = o.tune();
        tune.m3u = true;
        o.setTune(tune);
        return o;
    }

    // Builds a job without starting it, so a test can cancel it first or change the tools in
    // between.
    Job make(const TransferOptions& o, const QString& url = jobLink)
    {
        Job job;
        auto events = job.events;
        auto off = job.offMainThread;
        // The callback holds copies of the two shared pointers, not the Job. Holding the Job would
        // tie the transfer to its own callback, and RunKeepsItselfAliveAfterItsOwnerLetsGo could
        // never see it released.
        job.transfer = std::make_shared<Transfer>(
            url, o,
            [events, off](const TransferEvent& event) {
                // The thread is noted here and checked later in finish(), so the recording itself
                // works the same whatever the thread.
                if (QThread::currentThread() != QCoreApplication::instance()->thread())
                    *off = true;
                events->push_back(event);
            },
            QStringList{m_tools.path()});
        return job;
    }

    // Waits for the finished event and checks that it came once, last, on the main thread.
    void finish(const Job& job, int timeoutMs = 20000)
    {
        // ASSERT leaves only this helper, not the calling test, which goes on after a timeout.
        ASSERT_TRUE(testsupport::waitFor([&] { return job.finished(); }, timeoutMs));
        // One more round of the event loop, so a second finished event or a late one already
        // queued is recorded before the count.
        QCoreApplication::processEvents();
        const auto count = std::count_if(job.events->begin(), job.events->end(),
                                         [](const TransferEvent& e) { return e.kind == Kind::finished; });
        EXPECT_EQ(count, 1);
        EXPECT_EQ(job.events->back().kind, Kind::finished);
        EXPECT_FALSE(*job.offMainThread);
        // Done before the next run of the fake can replace its notes, so the check at the end of
        // the suite knows this group.
        recordGroups();
    }

    // Writes the scenario, then makes, starts and awaits the job. The result is always looked at
    // after the end; tests that act in between take the same steps by hand.
    Job run(const QString& name, const TransferOptions& o)
    {
        scenario(name);
        Job job = make(o);
        job.transfer->start();
        finish(job);
        return job;
    }

    // The groups the fake led in its last run, from its "leader PID PGID" lines. A fake run
    // directly by a test shares our own group, which is never one of them.
    std::vector<pid_t> groups() const
    {
        std::vector<pid_t> list;
        for (const QString& line : QString::fromUtf8(testsupport::readAll(tool("pids"))).split('\n')) {
            const pid_t leader = pid_t(line.section(' ', 1, 1).toInt());
            const pid_t group = pid_t(line.section(' ', 2, 2).toInt());
            // "leader 4711 4711" counts, while "leader 4711 4700" does not, since that process is
            // in someone else's group. The lower bound matters because these numbers go to kill
            // with a minus sign: -1 would address every process the user may signal, and 0 our own
            // group.
            if (line.startsWith("leader ") && group == leader && group > 1 && group != ::getpgrp())
                list.push_back(group);
        }
        return list;
    }
    // Returns 0 when the fake started no helper, which is why callers test for a value above 1
    // before using it.
    pid_t grandchild() const
    {
        for (const QString& line : QString::fromUtf8(testsupport::readAll(tool("pids"))).split('\n'))
            if (line.startsWith("grandchild "))
                return pid_t(line.section(' ', 1, 1).toInt());
        return 0;
    }
    void recordGroups()
    {
        for (const pid_t group : groups())
            groupsSeen().insert(group);
    }
    // Counts lines, one for each launch of the fake, so 0 shows that a job was refused before
    // anything started.
    int runs() const { return QString::fromUtf8(testsupport::readAll(tool("runs"))).count('\n'); }

    QStringList playlists() const
    {
        // Looks only at the top of the save folder, where the job puts its list, and not in
        // playlist subfolders.
        return QDir(folder()).entryList({"*.m3u"}, QDir::Files);
    }

    testsupport::TempDir m_tools;
    testsupport::TempDir m_work;
};

TEST_F(TransferRun, SingleVideo)
{
    const Job job = run("single", options());
    ASSERT_GE(job.events->size(), 3u);
    // The first three events are checked by position: title, artist and profile come before any
    // progress.
    EXPECT_EQ(job.events->at(0), TransferEvent::title(QStringLiteral("Tëst “clip” | one: 東京 & <b>")));
    EXPECT_EQ(job.events->at(1), TransferEvent::artist("Loopback Channel"));
    EXPECT_EQ(job.events->at(2), TransferEvent::profile(""));
    // The percentage reaches 100.0% twice, as it does when picture and sound are fetched one after
    // the other. Parts that are not known are left out along with their separator, so there is no
    // ETA at the end. The steps after the download all give the same text.
    EXPECT_EQ(job.texts(Kind::progress),
              (QStringList{QStringLiteral("0.1%  ·  537.94KiB/s  ·  ETA 00:01"),
                           QStringLiteral("100.0%  ·  42.44MiB/s"), QStringLiteral("1.6%"),
                           QStringLiteral("100.0%  ·  3.83MiB/s"), finishing, finishing, finishing,
                           finishing, finishing, finishing, finishing, finishing}));
    // Built after the run, because the folder has to exist for its resolved path.
    const QString file = resolvedFolder() + "/" + clipName + " 720p.mp4";
    EXPECT_EQ(job.texts(Kind::saved), QStringList{file});
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_EQ(job.message(), std::nullopt);
    EXPECT_TRUE(playlists().isEmpty());
}

TEST_F(TransferRun, SingleAudio)
{
    TransferOptions o = options();
    o.mp3 = true;
    const Job job = run("single", o.forPlan());
    EXPECT_EQ(job.texts(Kind::saved), QStringList{resolvedFolder() + "/" + clipName + " audio.mp3"});
    // Only the first two texts are compared; how many finishing steps follow is not part of this
    // test.
    EXPECT_EQ(job.texts(Kind::progress).mid(0, 2),
              (QStringList{QStringLiteral("1.6%"), QStringLiteral("100.0%  ·  5.70MiB/s")}));
    EXPECT_EQ(job.message(), std::nullopt);
}

TEST_F(TransferRun, PlaylistOfThreeWithM3U)
{
    TransferOptions o = playlistWithM3U();
    Tuning tune = o.tune();
    tune.numbering = true;
    o.setTune(tune);
    const Job job = run("playlist", o);
    // The videos go into a subfolder named after the playlist, while the M3U file is expected in
    // the save folder itself.
    const QString sub = resolvedFolder() + "/Loopback List/";
    const QStringList saved = {sub + "001 - Entry 01 [vid00000001] 720p.mp4",
                               sub + "002 - Entry 02 [vid00000002] 720p.mp4",
                               sub + "003 - Entry 03 [vid00000003] 720p.mp4"};
    EXPECT_EQ(job.texts(Kind::saved), saved);
    EXPECT_EQ(job.texts(Kind::title), (QStringList{"Entry 01", "Entry 02", "Entry 03"}));
    EXPECT_EQ(job.message(), std::nullopt);

    const QStringList lists = playlists();
    ASSERT_EQ(lists.size(), 1);
    // The eight hexadecimal digits differ from run to run, so the name is matched by its pattern.
    EXPECT_TRUE(QRegularExpression("^Playlist [0-9A-F]{8}\\.m3u$").match(lists.front()).hasMatch())
        << lists.front().toStdString();
    // The list has absolute paths in the order of the saved events, and the last line ends with a
    // line feed too.
    EXPECT_EQ(testsupport::readAll(folder() + "/" + lists.front()),
              ("#EXTM3U\n" + saved.join('\n') + "\n").toUtf8());
}

TEST_F(TransferRun, NoM3UUnlessACompletePlaylistJobAskedForIt)
{
    struct Row {
        const char* scenario;
        bool playlist;
        bool m3u;
        std::optional<QString> message;
    };
    // A list needs all three: a playlist job, the setting, and a run without errors. The rows take
    // one away at a time. In "partial" a video was saved, but a list of some of the entries would
    // look complete, so none is written.
    const Row rows[] = {
        {"playlist", true, false, std::nullopt},
        {"playlist", false, true, std::nullopt}, // a single-video job of the same link
        {"single", false, true, std::nullopt},
        {"partial", true, true,
         QStringLiteral("1 saved · [generic] vid00000002: Video unavailable. This video is private")},
        {"no-saved", true, true, nothingSaved},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scenario);
        TransferOptions o = options();
        o.playlist = row.playlist;
        Tuning tune = o.tune();
        tune.m3u = row.m3u;
        o.setTune(tune);
        const Job job = run(row.scenario, o);
        EXPECT_EQ(job.message(), row.message);
        EXPECT_TRUE(playlists().isEmpty());
        if (!row.playlist) {
            // A single-video job must not save more than one file, even where the link leads to a
            // whole playlist.
            EXPECT_LE(job.texts(Kind::saved).size(), 1);
        }
        // The rows share one fixture, so a list or video left by one row would be taken for the
        // result of the next.
        QDir(folder()).removeRecursively();
    }
}

TEST_F(TransferRun, FailedM3UWriteKeepsTheCount)
{
    // The fake turns the folder's link into a plain file once the downloads are done.
    ASSERT_TRUE(QDir().mkpath(m_work.file("Real")));
    ASSERT_TRUE(QFile::link(m_work.file("Real"), folder()));
    const TransferOptions o = playlistWithM3U();
    const Job job = run("m3u-fail", o);
    EXPECT_EQ(job.texts(Kind::saved).size(), 3);
    // The downloads themselves worked, so the message starts with their number and the failed list
    // comes second.
    EXPECT_EQ(job.message(), QStringLiteral("3 saved · Could not write the M3U playlist."));
}

TEST_F(TransferRun, ProgressInEveryForm)
{
    const Job job = run("progress", options());
    std::vector<TransferEvent> progress;
    for (const TransferEvent& e : *job.events)
        if (e.kind == Kind::progress)
            progress.push_back(e);
    // The fraction is limited to the range 0 to 1 while the text keeps what yt-dlp said: "150.0%"
    // gives 1.0 and "-5.0%" gives 0.0. Without a readable percentage there is no fraction at all,
    // which differs from 0.0, as in the finishing steps.
    const std::vector<TransferEvent> expected = {
        TransferEvent::progress(0.0, "0.0%"),
        TransferEvent::progress(0.453, QStringLiteral("45.3%  ·  1.20MiB/s  ·  ETA 00:12")),
        TransferEvent::progress(1.0, "150.0%"),
        TransferEvent::progress(0.0, QStringLiteral("-5.0%  ·  2.00KiB/s")),
        TransferEvent::progress(std::nullopt, "Downloading"),
        TransferEvent::progress(1.0, QStringLiteral("100.0%  ·  3.83MiB/s")),
        TransferEvent::progress(std::nullopt, finishing),
        TransferEvent::progress(std::nullopt, finishing),
    };
    // Fatal, since the loop uses one index for both lists.
    ASSERT_EQ(progress.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(progress[i].text, expected[i].text);
        // Both have to agree on having a fraction before either is read; reading an empty optional
        // is undefined.
        ASSERT_EQ(progress[i].fraction.has_value(), expected[i].fraction.has_value()) << i;
        if (progress[i].fraction) {
            // The value comes from dividing a parsed percentage, and 0.453 has no exact binary
            // form, hence the tolerance.
            EXPECT_NEAR(*progress[i].fraction, *expected[i].fraction, 1e-12);
        }
    }
    EXPECT_EQ(job.message(), std::nullopt);
}

TEST_F(TransferRun, EndingsOfFailedJobs)
{
    struct Row {
        const char* scenario;
        QString message;
        int saved;
    };
    // An error text from yt-dlp becomes the message, with addresses in it replaced by "[link]".
    // Where there is no usable text, the general message takes its place. "exit-failure" shows
    // that one saved file does not make a success: the saved event stays, but the job still ends
    // with a message.
    const Row rows[] = {
        {"error-link",
         QStringLiteral("[youtube] SCENARIO123: Unable to download webpage: HTTP Error 403: Forbidden "
                        "([link] see [link]"),
         0},
        {"fail-404",
         QStringLiteral("[generic] missing: Unable to download webpage: HTTP Error 404: File not found "
                        "(caused by <HTTPError 404: File not found>)"),
         0},
        {"outdated",
         QStringLiteral("The installed yt-dlp is too old for Ostrel Video Downloader and must be updated. "
                        "Run pipx install yt-dlp, then retry. It answered: no such option: --no-remote-components."),
         0},
        {"no-saved", nothingSaved, 0},
        {"bare-error", nothingSaved, 0},
        {"exit-failure", nothingSaved, 1},
        {"outside", unverified, 0},
        {"empty-file", unverified, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scenario);
        const Job job = run(row.scenario, options());
        EXPECT_EQ(job.message(), row.message);
        EXPECT_EQ(job.texts(Kind::saved).size(), row.saved);
        // Removed so that a file of one row cannot satisfy the check for a saved file in the next.
        QDir(folder()).removeRecursively();
    }
}

TEST_F(TransferRun, ToolCheckFindsAnOutdatedYtDlp)
{
    scenario("outdated");
    // The answer comes from running the yt-dlp found in the folder. The same folder gives a
    // different answer further down once the scenario has changed, so no earlier answer may be
    // kept between calls.
    EXPECT_EQ(Transfer::outdatedTool({m_tools.path()}),
              std::optional<QString>(QStringLiteral("The installed yt-dlp is too old for Ostrel Video Downloader and "
                                                    "must be updated. Run pipx install yt-dlp, then retry. It "
                                                    "answered: no such option: --no-remote-components.")));
    EXPECT_EQ(QString::fromUtf8(testsupport::readAll(tool("args"))).split('\n').filter("--version"), QStringList())
        << "an old yt-dlp acts on --version before it refuses an option, so the check never asks for it";
    scenario("single");
    EXPECT_EQ(Transfer::outdatedTool({m_tools.path()}), std::nullopt) << "a current yt-dlp takes every option";
    EXPECT_EQ(Transfer::outdatedTool({m_work.path()}), std::nullopt) << "no yt-dlp, nothing to say";
}

// The application object waits for the question when it goes: a yt-dlp that does not answer
// would keep the process, and the single-instance socket, until the run's 20 s watchdog.
TEST(ToolCheckQuit, TheQuestionEndsWithTheApplicationsEventLoop)
{
    const testsupport::TempDir tools;
    ASSERT_TRUE(testsupport::installFake(QStringLiteral("fake-yt-dlp-list"), tools.file(QStringLiteral("yt-dlp"))));
    // The presence of this file makes the fake hang instead of answering.
    tools.write(QStringLiteral("hang"), "");
    ToolCheck check({tools.path()});
    int answers = 0;
    // Counts the announcements, so the test can show at the end that there was none.
    QObject::connect(&check, &ToolCheck::checked, [&answers] { ++answers; });
    check.refresh();
    pid_t pid = 0;
    // The pid file appears only once the fake is running, so it is read anew on each poll. The
    // number is used as a group id, so the wait ends when the child leads a group of its own.
    ASSERT_TRUE(testsupport::waitFor([&] {
        pid = pid_t(testsupport::readAll(tools.file(QStringLiteral("pid"))).toInt());
        return enginetest::groupAlive(pid);
    }));
    // Recorded right away, so the check at the end of the suite covers the child even if an
    // expectation below fails.
    groupsSeen().insert(pid);

    // The exit is queued and takes effect once exec() is running; called before that, it would do
    // nothing. The loop thus starts and ends at once, which is the end of the application that
    // ToolCheck has to react to.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    EXPECT_TRUE(testsupport::waitFor([&] { return !enginetest::groupAlive(pid); }, 5000)) << "yt-dlp still runs";
    EXPECT_TRUE(testsupport::waitFor([&] { return !check.busy(); }, 5000));
    // Cut short, the question has no answer: nothing is announced and no later one starts.
    check.refresh();
    EXPECT_TRUE(testsupport::waitFor([&] { return !check.busy(); }, 5000));
    EXPECT_EQ(answers, 0);
    // yt-dlp is present and gave no answer, so it is not called missing; the other three simply
    // are not in the folder.
    EXPECT_EQ(check.missing(), QStringList({"ffmpeg", "ffprobe", "deno"}));
    // One line for the first question; the refresh after the quit has added none.
    EXPECT_EQ(QString::fromUtf8(testsupport::readAll(tools.file(QStringLiteral("calls")))).count('\n'), 1);
}

// The fake answers as Debian's yt-dlp 2023.03.04 and a current one do: a first, lenient pass
// over the options acts on --version before the strict pass refuses an unknown option.
TEST_F(TransferRun, FakeReadsOptionsAsYtDlpDoes)
{
    struct Row {
        const char* scenario;
        QStringList arguments;
        int status;
        QByteArray out;
        QByteArray errEnd;
    };
    // The two --version rows swap the order of the options and expect the same result, since the
    // lenient pass goes over all of them first. That pass also finds a missing value, so "-P" at
    // the end is reported before the unknown option.
    const Row rows[] = {
        {"outdated", {"--no-remote-components", "--version"}, 0, "2023.03.04\n", ""},
        {"outdated", {"--version", "--no-remote-components"}, 0, "2023.03.04\n", ""},
        {"outdated", {"--no-remote-components", "-P"}, 2, "", "yt-dlp: error: -P option requires 1 argument\n"},
        {"outdated", {"--no-remote-components", "-P", "/tmp"}, 2, "",
         "yt-dlp: error: no such option: --no-remote-components\n"},
        {"single", {"--no-remote-components", "--version"}, 0, "2025.10.22\n", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        scenario(row.scenario);
        QProcess process;
        process.start(tool("yt-dlp"), row.arguments);
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitCode(), row.status);
        EXPECT_EQ(process.readAllStandardOutput(), row.out);
        const QByteArray err = process.readAllStandardError();
        EXPECT_TRUE(err.endsWith(row.errEnd)) << err.constData();
        // Status 2 is the exit code for a refused command line; only then is the usage text
        // expected in front of the error.
        if (row.status == 2) {
            EXPECT_TRUE(err.startsWith("Usage: yt-dlp [OPTIONS] URL [URL...]\n\nyt-dlp: error: ")) << err.constData();
        }
    }
}

TEST(TransferMessages, OutdatedSaysHowToUpdateTheCopyFound)
{
    struct Row {
        QString ytdlp;
        QString way;
    };
    // The advice follows from where the copy lies. One in ~/.local/bin is taken for a pipx install
    // and upgraded there, one under linuxbrew goes through brew, and a copy in a system folder
    // gets a new pipx install instead. homePath() makes the first row hold for any user.
    const Row rows[] = {
        {QDir::homePath() + "/.local/bin/yt-dlp", "Run pipx upgrade yt-dlp, then retry."},
        {"/home/linuxbrew/.linuxbrew/bin/yt-dlp", "Run brew upgrade yt-dlp, then retry."},
        {"/usr/bin/yt-dlp", "Run pipx install yt-dlp, then retry."},
        {"/usr/local/bin/yt-dlp", "Run pipx install yt-dlp, then retry."},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Transfer::outdatedMessage("no such option: --foo", row.ytdlp),
                  "The installed yt-dlp is too old for Ostrel Video Downloader and must be updated. " + row.way
                      + " It answered: no such option: --foo.")
            << row.ytdlp.toStdString();
}

TEST_F(TransferRun, RepeatedSavedReports)
{
    // The same output is read twice, with and without skip. Without it both reports of the
    // repeated file count, with it only one does. The save folder is not emptied between the
    // rounds, so the second starts from what the first left.
    for (const bool skip : {false, true}) {
        TransferOptions o = options();
        Tuning tune = o.tune();
        tune.skip = skip;
        o.setTune(tune);
        const Job job = run("repeat", o);
        EXPECT_EQ(job.texts(Kind::saved).size(), skip ? 1 : 2);
        EXPECT_EQ(job.message(), std::nullopt);
    }
}

TEST_F(TransferRun, CarriageReturnLineFeedOutput)
{
    const Job plain = run("single", options());
    // Both runs have to start from an empty folder and save under the same path, because the
    // complete event lists are compared.
    QDir(folder()).removeRecursively();
    const Job crlf = run("crlf", options());
    EXPECT_EQ(*crlf.events, *plain.events);
}

TEST_F(TransferRun, OverlongRunWithoutLineFeedIsDropped)
{
    const Job job = run("long-line", options());
    // The titles before and after the overlong run both arrive, so only that run is dropped and
    // reading goes on at the next line.
    EXPECT_EQ(job.texts(Kind::title), (QStringList{"Before", "After"}));
    EXPECT_EQ(job.texts(Kind::saved).size(), 1);
    EXPECT_EQ(job.message(), std::nullopt);
}

TEST_F(TransferRun, InvalidUtf8IsReplacedNotFatal)
{
    const Job job = run("bad-utf8", options());
    const QStringList titles = job.texts(Kind::title);
    ASSERT_EQ(titles.size(), 1);
    EXPECT_TRUE(titles.front().startsWith("Caf"));
    EXPECT_TRUE(titles.front().endsWith(" end"));
    // U+FFFD is the replacement character for bytes that are not valid UTF-8. The text around it
    // has to survive, which the checks of both ends confirm.
    EXPECT_TRUE(titles.front().contains(QChar(0xFFFD)));
    ASSERT_EQ(job.texts(Kind::artist).size(), 1);
    EXPECT_TRUE(job.texts(Kind::artist).front().endsWith(" chan"));
    EXPECT_EQ(job.texts(Kind::saved).size(), 1);
    EXPECT_EQ(job.message(), std::nullopt);
}

TEST_F(TransferRun, HostileOutputStaysInsideTheFolder)
{
    const Job job = run("bad-input", options());
    // Tab, bell and escape characters stay in the title event, so whoever displays it has to cope
    // with them.
    EXPECT_EQ(job.texts(Kind::title),
              (QStringList{QStringLiteral("Tab\there\x07" "bell\x1b[31mred new line"),
                           QString(160, QChar(0xE9))}));
    EXPECT_EQ(job.texts(Kind::artist), QStringList{"A B C D"});
    EXPECT_EQ(job.texts(Kind::profile), QStringList{""});
    // A leading dash and a line break are legal in file names, so both files count and their paths
    // are reported unchanged.
    EXPECT_EQ(job.texts(Kind::saved),
              (QStringList{resolvedFolder() + "/-rf --help.mp4", resolvedFolder() + "/two\nlines.mp4"}));
    // The reports that failed the check do not cancel the two good ones, so the message has the
    // count and the failure.
    EXPECT_EQ(job.message(), "2 saved · " + unverified);
}

TEST_F(TransferRun, ChildGetsExactlyFiveVariables)
{
    const Job job = run("env", options());
    // This scenario saves nothing, so the ending is expected; the test is about the notes the fake
    // left.
    EXPECT_EQ(job.message(), nothingSaved);
    QStringList variables;
    QString cwd;
    QString input;
    // The fake writes its variables, working directory and standard input to one file. The lines
    // with "cwd=" and "stdin=" are taken out, and whatever is left counts as a variable, so one
    // too many would show in the comparison.
    for (const QString& line : QString::fromUtf8(testsupport::readAll(tool("environment"))).split('\n')) {
        if (line.startsWith("cwd="))
            cwd = line.mid(4);
        else if (line.startsWith("stdin="))
            input = line.mid(6);
        else if (!line.isEmpty())
            variables.append(line);
    }
    // Both lists are sorted, since the order of an environment has no meaning.
    variables.sort();
    QStringList expected = {
        "HOME=" + QDir::homePath(),
        "LANG=en_US.UTF-8",
        "PATH=" + m_tools.path() + ":/usr/bin:/bin:/usr/sbin:/sbin",
        "TMPDIR=" + QDir::tempPath(),
        "PYTHONUTF8=1",
    };
    expected.sort();
    EXPECT_EQ(variables, expected);
    // A process sees its working directory with links resolved, so the expected path has to be
    // resolved as well.
    EXPECT_EQ(cwd, QFileInfo(QDir::tempPath()).canonicalFilePath());
    EXPECT_EQ(input, "/dev/null");
    // The child led its own process group.
    const QString leader = QString::fromUtf8(testsupport::readAll(tool("pids"))).section('\n', 0, 0);
    // The line reads "leader PID PGID"; equal numbers mean the process leads its group. The next
    // check rules out our own group, which a cancel would otherwise hit.
    EXPECT_EQ(leader.section(' ', 1, 1), leader.section(' ', 2, 2)) << leader.toStdString();
    EXPECT_NE(leader.section(' ', 2, 2).toInt(), int(::getpgrp()));
}

TEST_F(TransferRun, SymlinkedSaveFolder)
{
    ASSERT_TRUE(QDir().mkpath(m_work.file("Real")));
    ASSERT_TRUE(QFile::link(m_work.file("Real"), folder()));
    const TransferOptions o = playlistWithM3U();
    const Job job = run("playlist", o);
    // The expected prefix is the folder behind the link. A comparison with the unresolved save
    // folder would reject each file as lying outside.
    const QString real = QFileInfo(m_work.file("Real")).canonicalFilePath();
    const QStringList saved = job.texts(Kind::saved);
    ASSERT_EQ(saved.size(), 3);
    for (const QString& path : saved)
        EXPECT_TRUE(path.startsWith(real + "/Loopback List/")) << path.toStdString();
    EXPECT_EQ(job.message(), std::nullopt);
    // Looked up through the real folder, which shows that the list was written there too.
    EXPECT_EQ(QDir(m_work.file("Real")).entryList({"*.m3u"}, QDir::Files).size(), 1);
}

TEST_F(TransferRun, RefusedBeforeLaunch)
{
    // Stands where the last row wants a folder.
    m_work.write("plain-file", "x");
    struct Row {
        const char* name;
        QString url;
        std::function<void(TransferOptions&)> change;
        QString message;
    };
    const QString invalid = QStringLiteral("Choose a valid format and folder.");
    // Turns a change of the Tuning into a change of the options. The edit is captured by value
    // because the returned function is called later, after the argument is gone.
    auto tuned = [](std::function<void(Tuning&)> edit) {
        return [edit](TransferOptions& o) {
            Tuning t = o.tune();
            edit(t);
            o.setTune(t);
        };
    };
    // Each row spoils one thing in options that are otherwise fine, so its message can only come
    // from that. The order of the last two matters: "missing tool" deletes deno from the shared
    // tools folder, and the row after it has to put it back.
    const std::vector<Row> rows = {
        {"unsupported link", "https://example.com/watch", {}, "Paste a supported public HTTPS link."},
        {"unencrypted link", "http://www.youtube.com/watch?v=x", {}, "Paste a supported public HTTPS link."},
        {"quality", jobLink, [](TransferOptions& o) { o.quality = 1000; }, invalid},
        {"fps", jobLink, tuned([](Tuning& t) { t.fps = 59; }), invalid},
        {"bitrate", jobLink, tuned([](Tuning& t) { t.bitrate = 100; }), invalid},
        {"container", jobLink, tuned([](Tuning& t) { t.container = "AVI"; }), invalid},
        {"audio format", jobLink, tuned([](Tuning& t) { t.audioFormat = "exe"; }), invalid},
        {"rate", jobLink, tuned([](Tuning& t) { t.rate = 3; }), invalid},
        {"retries", jobLink, tuned([](Tuning& t) { t.retries = 2; }), invalid},
        {"language", jobLink, tuned([](Tuning& t) { t.language = "xx"; }), invalid},
        {"subtitles", jobLink, [](TransferOptions& o) { o.subtitles = "../x"; }, invalid},
        {"codec with a path", jobLink, tuned([](Tuning& t) { t.codec = "/../../x"; }), invalid},
        {"codec with a template", jobLink, tuned([](Tuning& t) { t.codec = "%(id)s"; }), invalid},
        {"relative folder", jobLink, [](TransferOptions& o) { o.directory = "Videos"; }, invalid},
        {"missing tool", jobLink, [&](TransferOptions&) { QFile::remove(tool("deno")); },
         "Set up the missing tools and retry."},
        {"folder below a file", jobLink,
         [&](TransferOptions& o) {
             // Without a deno in place the job would end with the message about missing tools and
             // never get to the folder.
             testsupport::linkTool("/bin/true", tool("deno"));
             // No directory can be created below a regular file, whatever the permissions, so this
             // row also holds for the superuser.
             o.directory = m_work.file("plain-file/Saved");
         },
         "Cannot create this folder. Choose a writable location."},
    };
    scenario("single");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TransferOptions o = options();
        // The link rows have no change; calling an empty std::function would throw.
        if (row.change)
            row.change(o);
        Job job = make(o, row.url);
        job.transfer->start();
        finish(job);
        // The finished event is the only one, so a refused job reports neither a title nor
        // progress. The run count stays 0 over all rows because none launches the fake.
        EXPECT_EQ(job.events->size(), 1u);
        EXPECT_EQ(job.message(), row.message);
        EXPECT_EQ(runs(), 0);
    }
}

TEST_F(TransferRun, ReadOnlyFolder)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    ASSERT_TRUE(QDir().mkpath(folder()));
    // The folder can be entered and listed but not written to. It exists already, so creating it
    // is no obstacle and only the write check can refuse.
    ASSERT_TRUE(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner));
    const Job job = run("single", options());
    EXPECT_EQ(job.message(), QStringLiteral("Select a writable folder."));
    EXPECT_EQ(runs(), 0);
    // Restores write access so the temporary folder can be cleared away afterwards.
    QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(TransferRun, CancelBeforeStartPreparesTheFolderButNeverLaunches)
{
    scenario("single");
    Job job = make(options());
    // The cancel is remembered: the later start() still ends the job with a single finished event,
    // so whoever waits for one is not left hanging.
    job.transfer->cancel();
    job.transfer->start();
    finish(job);
    ASSERT_EQ(job.events->size(), 1u);
    EXPECT_EQ(job.message(), QStringLiteral("Cancelled"));
    EXPECT_TRUE(job.events->back().cancelled);
    // The folder is there, so it is prepared before the cancel is looked at; only the launch is
    // left out.
    EXPECT_TRUE(QFileInfo(folder()).isDir());
    EXPECT_EQ(runs(), 0);
}

// yt-dlp's own "Cancelled" is its error text, not a cancel of ours.
TEST_F(TransferRun, AnErrorReadingCancelledIsNoCancel)
{
    const Job job = run("cancelled-text", options());
    EXPECT_EQ(job.message(), QStringLiteral("Cancelled"));
    // The message is the same as for a real cancel, so only this flag tells the two apart. Code
    // that has to know must not compare the text.
    EXPECT_FALSE(job.events->back().cancelled);
}

TEST_F(TransferRun, CancelWhileRunningEndsTheWholeGroup)
{
    for (const char* name : {"hang", "grandchild"}) {
        SCOPED_TRACE(name);
        scenario(name);
        Job job = make(options());
        job.transfer->start();
        // Waiting for progress makes sure the child is running and has noted its group; a cancel
        // right after start() could come before the launch.
        ASSERT_TRUE(testsupport::waitFor([&] { return job.has(Kind::progress); }));
        const std::vector<pid_t> group = groups();
        ASSERT_EQ(group.size(), 1u);
        // In the "hang" round there is no helper and this is 0, so the check of the helper below
        // is skipped.
        const pid_t helper = grandchild();
        if (std::string(name) == "grandchild") {
            ASSERT_GT(helper, 1);
        }
        job.transfer->cancel();
        job.transfer->cancel(); // any number of times
        finish(job);
        EXPECT_EQ(job.message(), QStringLiteral("Cancelled"));
        EXPECT_TRUE(testsupport::waitFor([&] { return !enginetest::groupAlive(group.front()); }, 3000));
        if (helper > 1) {
            // The helper is asked about separately, since it is a process of its own that yt-dlp
            // would leave behind.
            EXPECT_FALSE(enginetest::processAlive(helper));
        }
        // Removed so that the second round cannot read the groups of the first.
        QFile::remove(tool("pids"));
    }
}

TEST_F(TransferRun, ChildIgnoringTerminateIsKilled)
{
    scenario("ignore-term");
    Job job = make(options());
    job.transfer->start();
    ASSERT_TRUE(testsupport::waitFor([&] { return job.has(Kind::progress); }));
    // Read before the cancel, while the child is known to be running.
    const pid_t group = groups().front();
    job.transfer->cancel();
    finish(job);
    EXPECT_EQ(job.message(), QStringLiteral("Cancelled"));
    // The fake notes here that the terminate signal reached it. It then stays alive, so the group
    // can only disappear through the kill that follows.
    EXPECT_TRUE(QFile::exists(tool("term")));
    EXPECT_TRUE(testsupport::waitFor([&] { return !enginetest::groupAlive(group); }, 3000));
}

TEST_F(TransferRun, ChildEndingInTimeIsNotKilled)
{
    // It takes a second to tidy up after the terminate, well within the grace period.
    scenario("slow-term");
    Job job = make(options());
    job.transfer->start();
    ASSERT_TRUE(testsupport::waitFor([&] { return job.has(Kind::progress); }));
    job.transfer->cancel();
    finish(job);
    EXPECT_EQ(job.message(), QStringLiteral("Cancelled"));
    EXPECT_TRUE(QFile::exists(tool("term")));
    // Written at the end of the tidying up. A kill sent too early would leave "term" without this
    // file.
    EXPECT_TRUE(QFile::exists(tool("clean-exit")));
}

TEST_F(TransferRun, HelperLeftBehindIsSweptAtTheEnd)
{
    const Job job = run("straggler", options());
    // The job itself succeeded; the helper left behind must not turn that into an error.
    EXPECT_EQ(job.message(), std::nullopt);
    const pid_t helper = grandchild();
    ASSERT_GT(helper, 1);
    // The helper is in the child's group, so the group lives on after yt-dlp has ended, until the
    // sweep signals it.
    EXPECT_TRUE(testsupport::waitFor([&] { return !enginetest::groupAlive(groups().front()); }, 3000));
    EXPECT_FALSE(enginetest::processAlive(helper));
}

TEST_F(TransferRun, CancelAfterTheEndChangesNothing)
{
    Job job = run("single", options());
    // A copy of the events, not of the pointer; the pointer would compare the list with itself.
    const auto before = *job.events;
    job.transfer->cancel();
    // Gives an event queued by the late cancel the chance to arrive before the comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(*job.events, before);
    EXPECT_EQ(job.message(), std::nullopt);
}

TEST_F(TransferRun, StartTwiceRunsOnce)
{
    scenario("single");
    Job job = make(options());
    job.transfer->start();
    // One extra start while the job runs and another after it has ended; neither may launch the
    // fake again.
    job.transfer->start();
    finish(job);
    job.transfer->start();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(job.events->back().kind, Kind::finished);
}

TEST_F(TransferRun, RunKeepsItselfAliveAfterItsOwnerLetsGo)
{
    scenario("single");
    Job job = make(options());
    std::weak_ptr<Transfer> weak = job.transfer;
    job.transfer->start();
    // Drops the test's only strong reference while the job is running, so from here the run has to
    // hold on to itself.
    job.transfer.reset();
    finish(job);
    EXPECT_EQ(job.message(), std::nullopt);
    // The other half of the rule: after the end the run must let go of itself, or each job would
    // stay in memory.
    EXPECT_TRUE(testsupport::waitFor([&] { return weak.expired(); }, 3000));
}

TEST_F(TransferRun, FactoryMakesWorkingTransfers)
{
    scenario("single");
    auto events = std::make_shared<std::vector<TransferEvent>>();
    // The factory takes the tool folders once and hands them to the transfers it makes, so the
    // call below needs only link, options and callback.
    const TransferFactory factory = Transfer::factory(QStringList{m_tools.path()});
    std::shared_ptr<RunningTransfer> running =
        factory(jobLink, options(), [events](const TransferEvent& e) { events->push_back(e); });
    // Callers see only the RunningTransfer interface; the cast confirms that a real Transfer is
    // behind it.
    ASSERT_TRUE(std::dynamic_pointer_cast<Transfer>(running));
    running->start();
    ASSERT_TRUE(testsupport::waitFor([&] { return !events->empty() && events->back().kind == Kind::finished; },
                                     20000));
    EXPECT_EQ(events->back().message, std::nullopt);
    // finish() is not used here, as there is no Job, so the group has to be recorded by hand.
    recordGroups();
}

// The fake stands in for yt-dlp only while it refuses what yt-dlp would refuse, and what the
// job must never send.
TEST_F(TransferRun, FakeRefusesABrokenCommandLine)
{
    scenario("single");
    // No Transfer prepares the folder here, because the fake is started directly.
    ASSERT_TRUE(QDir().mkpath(folder()));
    // Comes from the real argument builder, so the "complete" row also shows that the fake accepts
    // what a job sends.
    const QStringList good = Transfer(jobLink, options(), {}).arguments(tool("ffmpeg"), tool("deno"));
    struct Row {
        const char* name;
        QStringList arguments;
        int status;
        QString last;
    };
    QStringList noOverwrites = good;
    noOverwrites.removeAll("--no-overwrites");
    QStringList noLink = good;
    noLink.removeLast();
    // Each refused row differs from the good list in one point. For "option without its value" the
    // list is cut right after "-P", so link and folder are gone, yet the missing value is what
    // gets reported.
    const std::vector<Row> rows = {
        {"complete", good, 0, QString()},
        {"unknown option", QStringList{"--bogus"} + good, 2, "yt-dlp: error: no such option: --bogus"},
        {"missing base argument", noOverwrites, 2, "yt-dlp: error: missing base argument: --no-overwrites"},
        {"option without its value", good.mid(0, good.indexOf("-P") + 1), 2,
         "yt-dlp: error: -P option requires 1 argument"},
        // yt-dlp's own words, old and current alike.
        {"no link", noLink, 2, "yt-dlp: error: You must provide at least one URL.\nType yt-dlp --help to see a list of all options."},
        {"two links", good + QStringList{jobLink}, 2, "yt-dlp: error: You must provide exactly one URL."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QProcess fake;
        fake.setProcessEnvironment(QProcessEnvironment());
        // Usage and error text go to the error channel; merged, one read gets everything.
        fake.setProcessChannelMode(QProcess::MergedChannels);
        fake.start(tool("yt-dlp"), row.arguments);
        ASSERT_TRUE(fake.waitForFinished(20000));
        EXPECT_EQ(fake.exitCode(), row.status);
        // Dropping empty parts removes the blank line between usage and error, so the usage is
        // always entry 0.
        const QStringList lines = QString::fromUtf8(fake.readAll()).split('\n', Qt::SkipEmptyParts);
        if (row.status == 2) {
            EXPECT_EQ(lines.value(0), "Usage: yt-dlp [OPTIONS] URL [URL...]");
            // Takes as many lines from the end as row.last has. For "no link" that is two: with
            // three lines in all, 3 - 1 - 1 = 1 is the first one taken.
            EXPECT_EQ(lines.mid(lines.size() - row.last.count('\n') - 1).join('\n'), row.last);
        }
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
    }
}

TEST(TransferPlaylistFile, OneLinePerFile)
{
    // The format has one path per line, so a line break in a file name would split the entry in
    // two. Line feed and carriage return each become a space, which is why one is left before
    // ".mp4".
    EXPECT_EQ(transferdetail::playlistText({"/a/one.mp4", "/a/two\nlines\r.mp4"}),
              QByteArray("#EXTM3U\n/a/one.mp4\n/a/two lines .mp4\n"));
    // No files still give a valid list that has just the header.
    EXPECT_EQ(transferdetail::playlistText({}), QByteArray("#EXTM3U\n"));
}

TEST(TransferPlaylistFile, NeverReplacesOrFollowsWhatIsThere)
{
    testsupport::TempDir dir;
    const QString existing = dir.write("Playlist 0000ABCD.m3u", "keep me");
    // The file has to be created new. An existing one is a failure and keeps its content, so a
    // name clash cannot destroy an earlier list.
    EXPECT_FALSE(transferdetail::writeNewFile(existing, "#EXTM3U\n"));
    EXPECT_EQ(testsupport::readAll(existing), QByteArray("keep me"));

    // A dangling link of the same name would otherwise create a file wherever it points.
    const QString target = dir.file("elsewhere.m3u");
    ASSERT_TRUE(QFile::link(target, dir.file("Playlist 1111ABCD.m3u")));
    EXPECT_FALSE(transferdetail::writeNewFile(dir.file("Playlist 1111ABCD.m3u"), "#EXTM3U\n"));
    // The link itself exists, so creation fails and nothing appears at the place it points to.
    EXPECT_FALSE(QFile::exists(target));

    const QString fresh = dir.file("Playlist 2222ABCD.m3u");
    EXPECT_TRUE(transferdetail::writeNewFile(fresh, "#EXTM3U\n"));
    EXPECT_EQ(testsupport::readAll(fresh), QByteArray("#EXTM3U\n"));
    // A missing parent folder is a failure as well; it is not created on the way.
    EXPECT_FALSE(transferdetail::writeNewFile(dir.file("missing/Playlist.m3u"), "x"));
}

} // namespace

TEST_F(TransferRun, ToolCheckAsksOffTheMainThreadAndAgainWhenYtDlpChanges)
{
    scenario("outdated");
    ToolCheck check({m_tools.path()});
    int answers = 0;
    QObject::connect(&check, &ToolCheck::checked, [&answers] { ++answers; });
    // yt-dlp is there but outdated. Until it has been asked, only its presence counts, so the list
    // is still empty.
    EXPECT_EQ(check.missing(), QStringList()) << "before yt-dlp answered, the folders alone";
    check.refresh();
    // refresh() returns while the question is still open, so the main thread does not wait for
    // yt-dlp.
    EXPECT_TRUE(check.busy());
    ASSERT_TRUE(testsupport::waitFor([&] { return !check.busy(); }, 30000));
    // An outdated yt-dlp is listed like an absent one, since a job could not use either.
    EXPECT_EQ(check.missing(), QStringList{"yt-dlp"});

    // A newer copy put in place of the old one (here: the same fake, told to be current).
    scenario("single");
    // Prepared under another name and moved into place when complete, so the check never meets a
    // half-written yt-dlp.
    const QString replacement = tool("yt-dlp.new");
    ASSERT_TRUE(testsupport::installFake("fake-yt-dlp", replacement));
    // A later time, so the copy differs from the one it replaces even within one second.
    QFile file(replacement);
    // setFileTime works only on an open file.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    // QFile::rename does not overwrite, so the old copy has to go first. For a moment there is no
    // yt-dlp at all, and the wait below has to last beyond that.
    ASSERT_TRUE(QFile::remove(tool("yt-dlp")));
    ASSERT_TRUE(QFile::rename(replacement, tool("yt-dlp")));
    // There is no refresh() here: the check has to notice the new file by itself and ask again.
    // Both conditions are needed, because the list could be empty while a question is still open.
    ASSERT_TRUE(testsupport::waitFor([&] { return check.missing().isEmpty() && !check.busy(); }, 30000));

    // Its own runs write beside it; that alone asks nothing again.
    const int before = answers;
    // Lets remaining notifications from the replacement arrive, so they are not blamed on the
    // unrelated file written next.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    m_tools.write("unrelated", "x");
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(check.busy());
    // A new file in the watched folder changes nothing about yt-dlp, so no further answer is
    // announced. Otherwise the notes the fake writes there would set off one question after
    // another.
    EXPECT_EQ(answers, before);
}
