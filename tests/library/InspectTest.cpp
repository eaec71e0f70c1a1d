/*
 * Drives a Library through inspect() and recordProcessed() and checks what reaches its items, its
 * signals, its previews and the history file. The fixture writes a history into a temporary folder
 * and opens a Library on it, whose probes run fake ffprobe and ffmpeg tools; the last test takes
 * the real ones from /usr/bin instead. Control files beside the fakes choose what they do, and
 * their log and pid files show what ran. A probe's result comes back later through the main
 * thread's events, so a test that waits for one attaches its QSignalSpy before it asks for the
 * probe.
 */
#include "library/HistoryFile.h"
#include "engine/RealParts.h"
#include "library/Library.h"
#include "support/FakeTools.h"
#include "support/Media.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <sys/types.h>

using testsupport::TempDir;

namespace {

// Kept in step with probeSummary below: duration 50 becomes 00:50, size 2000000 becomes 2 MB
// (decimal megabytes), height 720 becomes 720p and the rate 25/1 becomes 25 fps. No container is
// named here, so the summary's MP4 has to come from the probed file's name.
const QByteArray probeOutput =
    R"({"streams":[{"index":0,"codec_type":"video","height":720,"avg_frame_rate":"25/1"}],)"
    R"("format":{"duration":"50","size":"2000000"}})";
const QString probeSummary = QStringLiteral("00:50 · 2 MB · MP4 · 720p · 25 fps");
// What the fake ffmpeg writes for "jpeg".
const QByteArray fakeJpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\xFF\xD9", 12);

// An environment in which no transfer starts, as make hands back a null pointer, while the probe
// is the real engine code running whatever tools the given folders hold.
Library::Environment quiet(const QStringList& toolFolders)
{
    Library::Environment environment;
    environment.make = [](const QString&, const TransferOptions&, TransferCallback) {
        return std::shared_ptr<RunningTransfer>();
    };
    environment.probe = engine::mediaProbe(toolFolders);
    return environment;
}

// Whether the process lives (a zombie does not count).
bool alive(pid_t pid)
{
    // A pid file not yet written reads as 0, so anything below 2 counts as not alive. This lets
    // callers poll before the tool has started.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid < 2 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The command name stands in parentheses and may itself hold a closing one, so the last one is
    // searched for. The state letter follows after one space: in "123 (sleep) S 1" the parenthesis
    // is at index 10 and the S at 12.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

// A finished row with a fresh id and no facts. The file is not created here, so callers pass the
// path of one they have written.
Item savedItem(const QString& file)
{
    Item item;
    item.id = QUuid::createUuid();
    item.link = QStringLiteral("https://vimeo.com/1");
    item.title = QStringLiteral("clip");
    item.phase = Phase::saved;
    item.detail = QStringLiteral("Saved");
    item.lastFile = file;
    item.count = 1;
    item.subscribed = false;
    return item;
}

} // namespace

// Keeps the tools and the user's files in separate folders, so that a test can change a tool's
// behaviour between probes without touching the history or the media.
class InspectTest : public ::testing::Test {
protected:
    // The same fake program is installed under both names, and each copy has its own control file.
    // By default ffprobe answers with probeOutput and ffmpeg with fakeJpeg, so a test only
    // rewrites the control file of the tool that should behave differently.
    void SetUp() override
    {
        for (const char* name : {"ffprobe", "ffmpeg"})
            ASSERT_TRUE(
                testsupport::installFake(QStringLiteral("fake-ffprobe"), tools.file(QString::fromLatin1(name))));
        const QString json = tools.write(QStringLiteral("probe.json"), probeOutput);
        tools.write(QStringLiteral("ffprobe.control"), ("file " + json + "\n").toUtf8());
        tools.write(QStringLiteral("ffmpeg.control"), "jpeg\n");
    }

    // An empty folder list means the fixture's fake tools.
    void open(const QList<Item>& items, const QStringList& folders = {})
    {
        open(items, quiet(folders.isEmpty() ? QStringList{tools.path()} : folders));
    }

    // The old library goes first, so that nothing it still has to save can land on top of the
    // history written here. The file is closed before the new library is made, as buffered bytes
    // would otherwise be missing when it reads the file.
    void open(const QList<Item>& items, const Library::Environment& environment)
    {
        library.reset();
        Library::Session session;
        session.items = items;
        QFile out(history());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(historyfile::encode(session));
        out.close();
        library = std::make_unique<Library>(history(), environment);
    }

    QString history() const { return files.file(QStringLiteral("history.json")); }

    int probes() const
    {
        // Counts blank lines in the fake's log, one for each run of ffprobe. Runs of ffmpeg are
        // not counted.
        return int(testsupport::readAll(tools.file(QStringLiteral("ffprobe.log"))).count("\n\n"));
    }

    // Looks through all the signals the spy has recorded, so one that came before the call counts
    // too. For the same reason it can't tell a second inspection of an id from the first; a test
    // that needs the second one uses a new spy.
    bool waitInspected(QSignalSpy& spy, const QUuid& id)
    {
        return testsupport::waitFor([&] {
            for (const auto& signal : spy)
                if (signal.first().value<QUuid>() == id)
                    return true;
            return false;
        }, 20000);
    }

    TempDir tools;
    TempDir files;
    // Declared last and so destroyed first: the library ends its work while both folders still
    // exist.
    std::unique_ptr<Library> library;
};

// The probed item is the second row, so that a change announced for the wrong row would show:
// itemChanged must carry index 1, and the stored facts are read from index 1 of the file.
TEST_F(InspectTest, ProbesASavedItemOnceAndKeepsItsSummaryAndPreview)
{
    const Item item = savedItem(files.write(QStringLiteral("clip.mp4"), "media"));
    open({savedItem(files.write(QStringLiteral("other.mp4"), "media")), item});
    QSignalSpy inspected(library.get(), &Library::inspected);
    QSignalSpy changed(library.get(), &Library::itemChanged);

    // The second request comes while the first is still open and must not start another probe.
    library->inspect(item);
    library->inspect(item);
    ASSERT_TRUE(waitInspected(inspected, item.id));
    // Give a second probe, were there one, the time to land.
    library->inspect(library->items().first());
    ASSERT_TRUE(waitInspected(inspected, library->items().first().id));

    // One run for the item asked for twice and one for the other row; a repeated probe would make
    // it three.
    EXPECT_EQ(probes(), 2);
    const Item* probed = library->find(item.id);
    ASSERT_TRUE(probed->facts);
    EXPECT_EQ(probed->facts->summary, probeSummary);
    EXPECT_EQ(library->previews().value(item.id), fakeJpeg);
    EXPECT_TRUE(changed.contains(QList<QVariant>{1}));

    const QJsonArray stored = QJsonDocument::fromJson(testsupport::readAll(history())).object()
                                  .value(QStringLiteral("items")).toArray();
    EXPECT_EQ(stored.at(1).toObject().value("facts").toObject().value("summary").toString(), probeSummary);
}

// The refused items share the id of the saved one. If a refusal marked that id as probed, the last
// request would be ignored and the wait would run out.
TEST_F(InspectTest, NeverProbesUnsavedItemsOrItemsWithoutAFile)
{
    const QString file = files.write(QStringLiteral("clip.mp4"), "media");
    const Item target = savedItem(file);
    open({target});
    QSignalSpy inspected(library.get(), &Library::inspected);

    for (Phase phase : {Phase::waiting, Phase::running, Phase::stopping, Phase::failed, Phase::stopped}) {
        Item other = target;
        other.phase = phase;
        library->inspect(other);
    }
    Item fileless = target;
    fileless.lastFile.reset();
    library->inspect(fileless);
    // None of these counted as probed: the saved item itself is still probed.
    library->inspect(target);
    ASSERT_TRUE(waitInspected(inspected, target.id));
    EXPECT_EQ(probes(), 1);
    // The six refused requests send no inspected signal either, so a caller can't count on one for
    // each call.
    EXPECT_EQ(inspected.count(), 1);
}

// The item is cleared before the test lets any events run, so its result finds the row gone. Both
// probes still run; only the result is dropped, without a signal or a preview.
TEST_F(InspectTest, DropsTheResultForAnItemClearedMeanwhile)
{
    const Item gone = savedItem(files.write(QStringLiteral("a.mp4"), "media"));
    const Item kept = savedItem(files.write(QStringLiteral("b.mp4"), "media"));
    open({gone, kept});
    QSignalSpy inspected(library.get(), &Library::inspected);

    library->inspect(gone);
    library->clear(gone.id);
    library->inspect(kept);
    // Probes run in order, so the first result has been handled once the second arrives.
    ASSERT_TRUE(waitInspected(inspected, kept.id));
    EXPECT_EQ(probes(), 2);
    EXPECT_EQ(inspected.count(), 1);
    EXPECT_FALSE(library->previews().contains(gone.id));
    EXPECT_FALSE(library->find(gone.id));
}

// Facts are read back from the history but previews are not, so a new library has to probe a row
// that already has facts.
TEST_F(InspectTest, ProbesAgainAfterARestart)
{
    const Item item = savedItem(files.write(QStringLiteral("clip.mp4"), "media"));
    open({item});
    {
        QSignalSpy inspected(library.get(), &Library::inspected);
        library->inspect(item);
        ASSERT_TRUE(waitInspected(inspected, item.id));
    }
    // The new library is built, and reads the file, before the assignment destroys the old one.
    // The facts it finds were therefore saved when the result arrived, not when the old library
    // closed.
    library = std::make_unique<Library>(history(), quiet({tools.path()}));
    ASSERT_TRUE(library->find(item.id)->facts);
    EXPECT_TRUE(library->previews().isEmpty());
    QSignalSpy inspected(library.get(), &Library::inspected);
    library->inspect(*library->find(item.id));
    ASSERT_TRUE(waitInspected(inspected, item.id));
    EXPECT_EQ(probes(), 2);
    EXPECT_EQ(library->previews().value(item.id), fakeJpeg);
}

// With ffprobe failing, inspected is still sent, which is what lets a caller stop waiting, but
// neither the row nor the preview is announced as changed.
TEST_F(InspectTest, AProbeThatGivesNothingChangesNothing)
{
    tools.write(QStringLiteral("ffprobe.control"), "exit 1\n");
    const Item item = savedItem(files.write(QStringLiteral("clip.mp4"), "media"));
    open({item});
    QSignalSpy inspected(library.get(), &Library::inspected);
    QSignalSpy changed(library.get(), &Library::itemChanged);
    QSignalSpy previews(library.get(), &Library::previewChanged);
    library->inspect(item);
    ASSERT_TRUE(waitInspected(inspected, item.id));
    EXPECT_FALSE(library->find(item.id)->facts);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(previews.count(), 0);
}

// A new run probes every saved row again; facts equal to the stored ones are no change.
TEST_F(InspectTest, AProbeThatFindsTheStoredFactsNeitherAnnouncesNorSaves)
{
    Item item = savedItem(files.write(QStringLiteral("clip.mp4"), "media"));
    item.facts = MediaFacts{probeSummary};
    open({item});
    // The file as the library would never write it: any save of it shows.
    Library::Session session;
    session.items = {item};
    // The two newlines are harmless to the JSON but no save would write them. The mark is made
    // after the library has opened the file, so comparing the bytes at the end shows whether it
    // was replaced, even by the same content.
    const QByteArray marked = historyfile::encode(session) + "\n\n";
    {
        QFile out(history());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(marked);
    }
    QSignalSpy inspected(library.get(), &Library::inspected);
    QSignalSpy changed(library.get(), &Library::itemChanged);
    library->inspect(item);
    ASSERT_TRUE(waitInspected(inspected, item.id));
    EXPECT_EQ(library->find(item.id)->facts, MediaFacts{probeSummary});
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(testsupport::readAll(history()), marked);
}

// The events are run after the library has gone, to deliver whatever the probe left behind. That
// must neither reach the destroyed object nor alter the file.
TEST_F(InspectTest, AResultForALibraryThatIsGoneIsDropped)
{
    const Item item = savedItem(files.write(QStringLiteral("clip.mp4"), "media"));
    open({item});
    const QByteArray written = testsupport::readAll(history());
    library->inspect(item);
    library.reset(); // waits for the probe; its result finds nobody
    QCoreApplication::processEvents();
    // The facts the probe found would be saved by a library that was still there.
    EXPECT_EQ(testsupport::readAll(history()), written);
}

// Quitting must not wait for a media tool that does not answer: the probe's watchdog would
// keep the process, and the single-instance socket, for 12 s after the window went.
TEST_F(InspectTest, ShutdownEndsAProbeThatHangsAndRecordsNothingOfIt)
{
    struct Row {
        const char* hung;   // the tool that hangs
        QByteArray probe;   // what ffprobe does
    };
    const QString json = tools.file(QStringLiteral("probe.json"));
    const Row rows[] = {
        {"ffprobe", "sleep 30\n"},
        // The facts are known, the preview is being cut: the facts must not land either.
        {"ffmpeg", "file " + json.toUtf8() + "\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hung);
        const QString hung = QString::fromLatin1(row.hung);
        tools.write(QStringLiteral("ffprobe.control"), row.probe);
        tools.write(QStringLiteral("ffmpeg.control"), hung == u"ffmpeg" ? "sleep 30\n" : "jpeg\n");
        // A pid file left by an earlier run could make the wait below take an old process for the
        // new one.
        QFile::remove(tools.file(hung + QStringLiteral(".pid")));

        const Item item = savedItem(files.write(QStringLiteral("clip.mp4"), "media"));
        const Item later = savedItem(files.write(QStringLiteral("later.mp4"), "media"));
        // The real probe, counting the inspections that have ended.
        auto ended = std::make_shared<std::atomic<int>>(0);
        Library::Environment environment = quiet({tools.path()});
        // The capture copies the real function before the assignment replaces it; otherwise the
        // wrapper would call itself. The counter is atomic because inspections end on another
        // thread, and shared so that it lives as long as the function does.
        environment.probe.inspect = [real = environment.probe.inspect, ended](
                                        const QString& path, const std::shared_ptr<platform::ChildStop>& stop) {
            const MediaFacts::Inspection result = real(path, stop);
            ++*ended;
            return result;
        };
        open({item, later}, environment);
        QSignalSpy inspected(library.get(), &Library::inspected);

        library->inspect(item);
        pid_t pid = 0;
        ASSERT_TRUE(testsupport::waitFor([&] {
            pid = pid_t(testsupport::readAll(tools.file(hung + QStringLiteral(".pid"))).trimmed().toInt());
            return alive(pid);
        }));
        // Runs until the library is destroyed, so it covers shutdown and destructor together. The
        // limit of 5 s lies well below both the fake's sleep of 30 s and the watchdog's 12 s, so
        // neither of them can be what ended the probe.
        QElapsedTimer quitting;
        quitting.start();
        library->shutdown();
        const QByteArray lastSave = testsupport::readAll(history());
        EXPECT_TRUE(testsupport::waitFor([&] { return !alive(pid); }, 5000)) << "the tool still runs";

        // A probe asked for now runs after the stopped one has handed in its result, so that
        // result has arrived once this one has ended.
        library->inspect(later);
        // The first count is the stopped probe, the second the one for the later item. Only then
        // are the events run, so that a result wrongly handed on would show in the checks below.
        EXPECT_TRUE(testsupport::waitFor([&] { return *ended == 2; }, 5000));
        QCoreApplication::processEvents();
        library.reset();
        EXPECT_LT(quitting.elapsed(), 5000);

        // Neither item is reported, not even the one asked for after shutdown.
        EXPECT_EQ(inspected.count(), 0);
        EXPECT_EQ(QString::fromUtf8(testsupport::readAll(history())), QString::fromUtf8(lastSave));
        const QJsonArray stored = QJsonDocument::fromJson(lastSave).object().value(QStringLiteral("items")).toArray();
        ASSERT_EQ(stored.size(), 2);
        // In the second round ffprobe had already answered when ffmpeg was stopped, so this also
        // shows that half a result is not kept.
        EXPECT_FALSE(stored.at(0).toObject().contains(QStringLiteral("facts")));
        // Reached with a living process only when the check above failed; it keeps the sleeping
        // tool from outliving the test.
        if (alive(pid))
            ::kill(pid, SIGKILL);
    }
}

// Four ways to be refused: a file that does not exist, one whose type is not media, an empty one
// and a relative path. Each must set the error and leave both the list and the notice alone.
TEST_F(InspectTest, RefusesToRecordAProcessedFileThatIsNotPlayable)
{
    open({});
    const Item source = savedItem(files.write(QStringLiteral("source.mp4"), "media"));
    for (const QString& output : {files.file(QStringLiteral("missing.mp4")),
                                  files.write(QStringLiteral("notes.txt"), "text"),
                                  files.write(QStringLiteral("empty.flac"), QByteArray()),
                                  QStringLiteral("relative.mp4")}) {
        // Cleared in each round, so that the message of the round before can't satisfy the check.
        library->setError(std::nullopt);
        library->recordProcessed(source, output, QStringLiteral("Remove Vocals"));
        EXPECT_EQ(library->error(), QStringLiteral("The processed file could not be opened."))
            << output.toStdString();
        EXPECT_TRUE(library->items().isEmpty());
        EXPECT_FALSE(library->notice());
    }
}

TEST_F(InspectTest, RecordsAProcessedFileOnTopAndProbesIt)
{
    const QString folder = files.file(QStringLiteral("Processed"));
    const QString output = folder + QStringLiteral("/My clip.v2 (Vocals Removed).flac");
    ASSERT_TRUE(testsupport::makeMedia(output, {"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "flac"}));

    const Item existing = savedItem(files.write(QStringLiteral("a.mp4"), "media"));
    // The real tools are needed here, since the summary must describe the FLAC file just made and
    // not the canned probe output.
    open({existing}, {QStringLiteral("/usr/bin")});
    // Differs from the stored row in the fields that matter below: link, artist, profile and
    // quality must carry over to the new item, while playlist and subscribed must be reset.
    Item source = existing;
    source.options.playlist = true;
    source.options.quality = 720;
    source.artist = QStringLiteral("Artist");
    source.profile = QStringLiteral("https://vimeo.com/artist");
    source.subscribed = true;
    QSignalSpy inspected(library.get(), &Library::inspected);

    library->recordProcessed(source, output, QStringLiteral("Remove Vocals"));
    ASSERT_EQ(library->items().size(), 2);
    const Item item = library->items().first();
    EXPECT_NE(item.id, source.id);
    EXPECT_EQ(item.link, source.link);
    // Only the last extension is cut off, so the ".v2" inside the name stays in the title.
    EXPECT_EQ(item.title, QStringLiteral("My clip.v2 (Vocals Removed)"));
    EXPECT_EQ(item.phase, Phase::saved);
    EXPECT_EQ(item.detail, QStringLiteral("Processed"));
    EXPECT_EQ(item.lastFile, output);
    EXPECT_EQ(item.count, 1);
    EXPECT_EQ(item.tool, QStringLiteral("Remove Vocals"));
    EXPECT_EQ(item.artist, source.artist);
    EXPECT_EQ(item.profile, source.profile);
    EXPECT_FALSE(item.subscribed);
    EXPECT_FALSE(item.progress);
    EXPECT_FALSE(item.options.playlist);
    EXPECT_EQ(item.options.directory, folder);
    EXPECT_EQ(item.options.quality, 720);
    ASSERT_TRUE(library->notice());
    EXPECT_EQ(library->notice()->id, item.id);

    ASSERT_TRUE(waitInspected(inspected, item.id));
    ASSERT_TRUE(library->find(item.id)->facts);
    // The size in the middle depends on the encoder, so only the length and the format are
    // compared.
    EXPECT_TRUE(library->find(item.id)->facts->summary.startsWith(QStringLiteral("00:02 · ")));
    EXPECT_TRUE(library->find(item.id)->facts->summary.endsWith(QStringLiteral(" · FLAC")));
    EXPECT_FALSE(library->previews().contains(item.id)); // audio: no picture

    const QJsonArray stored = QJsonDocument::fromJson(testsupport::readAll(history())).object()
                                  .value(QStringLiteral("items")).toArray();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(0).toObject().value("tool").toString(), QStringLiteral("Remove Vocals"));
    EXPECT_FALSE(stored.at(0).toObject().contains("subscribed"));
}
