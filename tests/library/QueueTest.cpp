/*
 * Checks the Library's queue rules from pasted text to stored history, using transfers that do
 * nothing until a test sends their events. The fixture opens a Library on a history file in a
 * temporary folder and hands it a transfer recorder, a recording notifier and a fake sleep
 * inhibitor. A typical test enqueues links, takes the started transfer from recorder.made, sends
 * it events, then compares the items, the posts or the JSON on disk. New batches go on top of the
 * list while starting works from the bottom up, so the last line of a batch is the first to start.
 * Pausing the Library first lets a test build up a queue before anything runs.
 */
#include "library/HistoryFile.h"
#include "engine/RealParts.h"
#include "library/Library.h"
#include "platform/Notifier.h"
#include "support/IdleTransfer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

using testsupport::TempDir;

namespace {

// Keeps posts in the order they were made, so a test can check both that a post happened and that
// none did. It applies no preference itself; what lands here is what the Library chose to send.
class RecordingNotifier : public platform::Notifier {
public:
    struct Post {
        QString key, title, body;
        bool sound;
    };
    void post(const QString& key, const QString& title, const QString& body, bool sound) override
    {
        posts.append({key, title, body, sound});
    }
    QList<Post> posts;
};

// Grants each request and records it. Every release() call is counted, even one made while nothing
// is held, so a needless release would show up in the count.
class FakeInhibitor : public platform::IdleInhibitor {
public:
    bool acquire(const QString& reason) override
    {
        reasons.append(reason);
        m_held = true;
        return true;
    }
    void release() override
    {
        ++releases;
        m_held = false;
    }
    bool held() const override { return m_held; }

    QStringList reasons;
    int releases = 0;

private:
    bool m_held = false;
};

// The number is padded with zeros to eight digits after "vid": video(7) ends in v=vid00000007.
// Different small numbers thus give different videos, and equal numbers give the very same link.
QString video(int n)
{
    // Eleven characters: a valid video id for the media key.
    return QStringLiteral("https://www.youtube.com/watch?v=") + QStringLiteral("vid%1").arg(n, 8, 10, QLatin1Char('0'));
}

} // namespace

class QueueTest : public ::testing::Test {
protected:
    void SetUp() override { open(); }

    // Opens a Library on the history file as it stands, so a second call acts like a restart of
    // the program. The recorder, notifier and inhibitor are shared with the new Library and keep
    // what they recorded before.
    void open()
    {
        // The old Library has to be gone before the new one is built. Assigning over it alone
        // would construct the second while the first still existed, with both on one history file.
        library.reset();
        Library::Environment environment;
        environment.make = recorder.factory();
        environment.notifier = notifier;
        environment.inhibitor = inhibitor;
        environment.probe = engine::mediaProbe({dir.file(QStringLiteral("no-tools"))});
        environment.probe = engine::mediaProbe();
    library = std::make_unique<Library>(dir.file(QStringLiteral("history.json")), environment);
    }

    // Writes a history file and opens a new Library on it.
    void openWith(const QList<Item>& items, const Preferences& preferences = {})
    {
        Library::Session session;
        session.items = items;
        session.preferences = preferences;
        // Dropped before the file is written, so the old Library cannot overwrite the prepared
        // history.
        library.reset();
        QFile out(dir.file(QStringLiteral("history.json")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(historyfile::encode(session));
        // Closing flushes the bytes to disk; open() reads the same path right after.
        out.close();
        open();
    }

    // Edits a copy of the current preferences and sets the whole of it, so fields the caller does
    // not touch keep their values.
    void setPreferences(const std::function<void(Preferences&)>& edit)
    {
        Preferences preferences = library->preferences();
        edit(preferences);
        library->setPreferences(preferences);
    }

    // Two calls with the same folder give equal options. The duplicate tests rely on that, and
    // pass another folder when they need a job that counts as different.
    TransferOptions options(const QString& folder = QStringLiteral("/tmp/ostrel-queue-a")) const
    {
        TransferOptions result;
        result.directory = folder;
        return result;
    }

    // Searches from the top, so with several items for one link the newest is returned, and null
    // if there is none. The pointer leads into the Library's own list: use it before the next call
    // that adds or removes items.
    const Item* item(const QString& link) const
    {
        for (const Item& each : library->items())
            if (each.link == link)
                return &each;
        return nullptr;
    }

    // Runs a single job for `link` to a successful end with one saved file.
    QUuid runToSaved(const QString& link, const TransferOptions& with, const QString& file)
    {
        EXPECT_TRUE(library->enqueue(link, with, false));
        // Correct only if the job started inside enqueue(). If a limit or a folder conflict held
        // it back, last() would be some earlier job's transfer, which the link check below notices
        // when the links differ.
        const auto transfer = recorder.made.last();
        EXPECT_EQ(transfer->link, link);
        // Read before the finished event: with removeSaved on, the item has left the list once
        // that event is handled.
        const QUuid id = item(link)->id;
        transfer->send(TransferEvent::saved(file));
        transfer->send(TransferEvent::finished(std::nullopt));
        return id;
    }

    // Reads the file and not the Library's memory, so it shows what has really been saved. Text
    // without a JSON object holding an "items" array gives an empty result and no error, so
    // callers check the size or look for a particular entry.
    QJsonArray storedItems() const
    {
        return QJsonDocument::fromJson(testsupport::readAll(dir.file(QStringLiteral("history.json"))))
            .object()
            .value(QStringLiteral("items"))
            .toArray();
    }

    TempDir dir;
    // Transfers that only record what the queue asks of them; tests play their events.
    testsupport::IdleTransfers recorder;
    // Shared pointers, because the fixture reads the records while each Library opened during the
    // test uses the same object.
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    std::shared_ptr<FakeInhibitor> inhibitor = std::make_shared<FakeInhibitor>();
    // Declared last and so destroyed first, while the folder and the recorder still exist.
    std::unique_ptr<Library> library;
};

// ---------------------------------------------------------------------------------------------
// splitLines

TEST(SplitLines, CutsAtEveryNewlineCharacterAndDropsEmptyPieces)
{
    struct Case {
        const char* what;
        QString text;
        QStringList pieces;
    } cases[] = {
        {"nothing", QString(), {}},
        {"only separators", QStringLiteral("\n\r\n\r\u2028"), {}},
        {"line feed", QStringLiteral("a\nb"), {"a", "b"}},
        {"vertical tab", QStringLiteral("a\vb"), {"a", "b"}},
        {"form feed", QStringLiteral("a\fb"), {"a", "b"}},
        {"carriage return", QStringLiteral("a\rb"), {"a", "b"}},
        {"CR LF is one separator", QStringLiteral("a\r\nb\r\n"), {"a", "b"}},
        {"LF CR leaves nothing between", QStringLiteral("a\n\rb"), {"a", "b"}},
        {"next line", QStringLiteral("a\u0085b"), {"a", "b"}},
        {"line separator", QStringLiteral("a\u2028b"), {"a", "b"}},
        {"paragraph separator", QStringLiteral("a\u2029b"), {"a", "b"}},
        {"mixed and repeated", QStringLiteral("\r\na\n\n\u2029b\v\fc\r"), {"a", "b", "c"}},
        {"no trimming here", QStringLiteral("  a \n\tb\t"), {"  a ", "\tb\t"}},
        {"other spaces do not cut", QStringLiteral("a\tb c\u00A0d"), {"a\tb c\u00A0d"}},
        {"a combining mark after a separator starts the next piece",
         QStringLiteral("e\n\u0301x"), {"e", "\u0301x"}},
        {"a combining mark before a separator stays", QStringLiteral("e\u0301\nx"), {"e\u0301", "x"}},
        {"lone surrogates are kept", QString(QChar(0xD800)) + QStringLiteral("\n") + QChar(0xDC00),
         {QString(QChar(0xD800)), QString(QChar(0xDC00))}},
        {"a pair of surrogates stays whole", QStringLiteral("\U0001F600\n\U0001F600"),
         {"\U0001F600", "\U0001F600"}},
    };
    // The label is printed on failure, since several of the inputs look alike or invisible in the
    // output.
    for (const Case& c : cases)
        EXPECT_EQ(splitLines(c.text), c.pieces) << c.what;
}

// ---------------------------------------------------------------------------------------------
// enqueue: refusals and batch limits

TEST_F(QueueTest, RefusesEmptyAndOversizedBatchesAndInvalidLinks)
{
    // Holds 1001 links, one over the limit. The case with 999 of them adds one bad link, which
    // makes 1000: the batch size is allowed and the answer has to name link 1000.
    QStringList thousand;
    for (int n = 0; n < 1001; ++n)
        thousand.append(video(n));

    // The number in "Check link N" counts non-blank lines. In the third case the bad link stands
    // on the fourth line of the text, but the empty line is skipped, so it is reported as link 3.
    // That link differs from a good one by its plain http scheme.
    struct Case {
        const char* what;
        QString text;
        QString error;
    } cases[] = {
        {"empty text", QString(), "Paste a video link to start."},
        {"only blank lines", QStringLiteral("  \n\t\r\n \u2028 "), "Paste a video link to start."},
        {"1001 links", thousand.join(QLatin1Char('\n')), "Choose up to 1,000 links per batch."},
        {"third line invalid",
         video(1) + "\n\n  " + video(2) + "  \nhttp://www.youtube.com/watch?v=abcdefghijk\n" + video(3),
         "Check link 3. Use one public video URL per line."},
        {"first line invalid", QStringLiteral("not a link\n") + video(1),
         "Check link 1. Use one public video URL per line."},
        {"last of many invalid", QStringList(thousand.mid(0, 999)).join("\n") + "\nhttps://example.com/x",
         "Check link 1000. Use one public video URL per line."},
        {"a combining mark in a link", video(1) + QStringLiteral("\u0301"),
         "Check link 1. Use one public video URL per line."},
        {"a lone surrogate in a link", video(1) + QChar(0xD800),
         "Check link 1. Use one public video URL per line."},
    };
    for (const Case& c : cases) {
        // A new spy for each case, so a signal is charged to the case that raised it.
        QSignalSpy inserted(library.get(), &Library::itemsInserted);
        EXPECT_FALSE(library->enqueue(c.text, options(), false)) << c.what;
        EXPECT_EQ(library->error(), c.error) << c.what;
        // A batch is taken whole or not at all: the valid links before or after the bad one are
        // not queued either.
        EXPECT_TRUE(library->items().isEmpty()) << c.what;
        EXPECT_EQ(inserted.count(), 0) << c.what;
        EXPECT_TRUE(recorder.made.isEmpty()) << c.what;
    }
    // A refusal does not save, so after all these cases the history file has still not been
    // created.
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("history.json"))));
}

TEST_F(QueueTest, AcceptsExactlyAThousandLinksWhateverTheBlankLinesAround)
{
    // Paused so that the thousand jobs stay waiting and no transfers are made for them.
    library->setPaused(true);
    QStringList lines;
    for (int n = 0; n < 1000; ++n)
        lines.append(QStringLiteral("  ") + video(n) + QStringLiteral(" \n\r\n"));
    // Each entry is padded with spaces and followed by a blank line, and the entries are joined
    // with a paragraph separator. The text has far more than 1000 lines, yet blank ones do not
    // count towards the limit.
    EXPECT_TRUE(library->enqueue(lines.join(QStringLiteral("\u2029")), options(), false));
    EXPECT_EQ(library->items().size(), 1000);
    EXPECT_EQ(library->items().first().link, video(0));
    EXPECT_EQ(library->items().last().link, video(999));
    EXPECT_EQ(storedItems().size(), 1000);
}

TEST_F(QueueTest, TakesLongLinesInABatchOfAThousand)
{
    library->setPaused(true);
    QStringList lines;
    for (int n = 0; n < 1000; ++n) {
        QString link = video(n) + QStringLiteral("&pad=");
        // Pads each link to exactly 8192 characters. video(n) has 43 and "&pad=" adds 5, which
        // leaves 8144 to fill. The whole text comes to 8,192,999 characters with its 999 line
        // feeds, so a limit on total size below that would refuse the batch.
        link += QString(8192 - link.size(), QLatin1Char('p'));
        lines.append(link);
    }
    EXPECT_TRUE(library->enqueue(lines.join(QLatin1Char('\n')), options(), false));
    EXPECT_EQ(library->items().size(), 1000);
}

// ---------------------------------------------------------------------------------------------
// enqueue: the new items

TEST_F(QueueTest, PutsANewBatchOnTopInPastedOrder)
{
    library->setPaused(true);
    // Gives the accepted batch an old error to clear; the check for no error further down would
    // prove nothing without it.
    library->setError(QStringLiteral("an earlier refusal"));
    TransferOptions audio = options();
    audio.mp3 = true;
    audio.quality = 720;
    QSignalSpy inserted(library.get(), &Library::itemsInserted);

    EXPECT_TRUE(library->enqueue(QStringLiteral("https://vimeo.com/1\r\nhttps://www.www.youtube.com/shorts/abcdefghijk\nhttps://WWW.Vimeo.com/2"),
                                 audio, false));
    ASSERT_EQ(library->items().size(), 3);
    EXPECT_EQ(inserted.count(), 1);
    // One signal covers the whole batch, with the first and last new index: three links on top are
    // rows 0 to 2.
    EXPECT_EQ(inserted.first(), (QList<QVariant>{0, 2}));
    EXPECT_FALSE(library->error());

    const Item& first = library->items().at(0);
    EXPECT_EQ(first.link, QStringLiteral("https://vimeo.com/1"));
    EXPECT_EQ(first.title, QStringLiteral("vimeo.com"));
    EXPECT_EQ(library->items().at(1).title, QStringLiteral("youtube.com"));
    EXPECT_EQ(library->items().at(2).title, QStringLiteral("WWW.Vimeo.com"));
    EXPECT_EQ(first.phase, Phase::waiting);
    EXPECT_EQ(first.detail, QStringLiteral("In queue"));
    EXPECT_EQ(first.count, 0);
    EXPECT_EQ(first.subscribed, false);
    EXPECT_FALSE(first.progress || first.lastFile || first.tool || first.artist || first.profile || first.facts);
    // The item keeps the normalised options. The 720 asked for means nothing to an mp3 job and is
    // stored as 0.
    EXPECT_EQ(first.options, audio.forPlan());
    EXPECT_EQ(first.options.quality, 0);
    EXPECT_NE(first.id, library->items().at(1).id);

    // Saved at once.
    const QJsonArray stored = storedItems();
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored.at(0).toObject().value("link").toString(), first.link);
}

TEST_F(QueueTest, DropsDuplicatesOfBusyJobsWithEqualOptionsOnly)
{
    library->setPaused(true);
    const QString a = video(1);
    const QString b = video(2);
    // The repeated link inside one batch is dropped without an error, so three lines give two
    // items.
    EXPECT_TRUE(library->enqueue(a + "\n" + a + "\n" + b, options(), false));
    EXPECT_EQ(library->items().size(), 2);

    // Everything already waiting with these options: refused.
    EXPECT_FALSE(library->enqueue(b + "\n" + a, options(), false));
    EXPECT_EQ(library->error(), QStringLiteral("These links are already queued or saved with these settings."));
    EXPECT_EQ(library->items().size(), 2);

    // Other options make another job.
    EXPECT_TRUE(library->enqueue(a, options(QStringLiteral("/tmp/ostrel-queue-b")), false));
    EXPECT_EQ(library->items().size(), 3);

    // A stored Tuning equal to the defaults is other options than no Tuning.
    TransferOptions tuned = options();
    // Storing a default Tuning changes no setting, yet options that hold one do not equal options
    // that hold none. The first call is therefore accepted and the second, with an equal Tuning,
    // refused.
    tuned.setTune(Tuning{});
    EXPECT_TRUE(library->enqueue(a, tuned, false));
    EXPECT_EQ(library->items().size(), 4);
    EXPECT_FALSE(library->enqueue(a, tuned, false));

    // Audio options are compared after normalising: quality does not matter for them.
    TransferOptions audio = options();
    audio.mp3 = true;
    audio.quality = 480;
    EXPECT_TRUE(library->enqueue(b, audio, false));
    // Both 480 and 1080 become 0 for audio, so the second job equals the one already waiting.
    audio.quality = 1080;
    EXPECT_FALSE(library->enqueue(b, audio, false));
}

TEST_F(QueueTest, FinishedJobsDoNotBlockTheSameLinkUnlessSkipFindsTheirFile)
{
    // A real file is needed, because the skip rule looks for it on disk.
    const QString saved = dir.write(QStringLiteral("out/a.mp4"), "video");
    const QString link = video(1);

    // Without skip a saved link is simply queued again.
    runToSaved(link, options(), saved);
    EXPECT_TRUE(library->enqueue(link, options(), false));
    // The newest item is the repeat that has just started. It has to end completely, cancel event
    // included: while it is busy, the same video may not start again in this folder, and
    // runToSaved() below counts on an immediate start.
    library->stop(library->items().first().id);
    recorder.made.last()->send(TransferEvent::cancel());

    TransferOptions skip = options();
    Tuning tuning;
    tuning.skip = true;
    skip.setTune(tuning);
    // The saved item has to carry the skip options itself. The first saved job had no Tuning, so
    // its options are not equal to these.
    const QUuid savedId = runToSaved(link, skip, saved);
    ASSERT_EQ(library->find(savedId)->phase, Phase::saved);

    // The file is there: left out, and with nothing else the batch is refused.
    EXPECT_FALSE(library->enqueue(link, skip, false));
    EXPECT_EQ(library->error(), QStringLiteral("These links are already queued or saved with these settings."));
    // The same link under other options is not covered.
    TransferOptions elsewhere = skip;
    // The file still exists, but the folder is part of the options, so the saved job does not
    // match and the link is queued.
    elsewhere.directory = QStringLiteral("/tmp/ostrel-queue-b");
    EXPECT_TRUE(library->enqueue(link, elsewhere, false));

    // The file was deleted: queued again.
    QFile::remove(saved);
    // Counted after the job for the other folder was added, so the difference is due to this link
    // alone.
    const qsizetype before = library->items().size();
    EXPECT_TRUE(library->enqueue(link, skip, false));
    EXPECT_EQ(library->items().size(), before + 1);
}

TEST_F(QueueTest, SkipIgnoresProcessedItemsAndItemsWithoutAFile)
{
    const QString file = dir.write(QStringLiteral("out/a.mp4"), "video");
    TransferOptions skip = options();
    Tuning tuning;
    tuning.skip = true;
    skip.setTune(tuning);

    // Everything about this item would qualify for skipping, with equal options, phase saved and
    // an existing file, except that a tool made it. That one field has to rule it out.
    Item processed;
    processed.id = QUuid::createUuid();
    processed.link = video(1);
    processed.title = QStringLiteral("a");
    processed.options = skip;
    processed.phase = Phase::saved;
    processed.detail = QStringLiteral("Processed");
    processed.lastFile = file;
    processed.count = 1;
    processed.tool = QStringLiteral("Remove Vocals");
    // The counterpart: no tool, but no recorded file either, so there is nothing to find on disk.
    Item fileless = processed;
    fileless.id = QUuid::createUuid();
    fileless.link = video(2);
    fileless.tool.reset();
    fileless.lastFile.reset();
    openWith({processed, fileless});
    library->setPaused(true);

    EXPECT_TRUE(library->enqueue(video(1) + "\n" + video(2), skip, false));
    // Two stored items plus two new ones: neither link was skipped.
    EXPECT_EQ(library->items().size(), 4);
}

TEST_F(QueueTest, EnqueueNewQueuesSubscribedSkippingSingleVideoJobs)
{
    library->setPaused(true);
    // An empty list is no mistake here, unlike empty text given to enqueue(), so no error is set.
    library->enqueueNew({});
    EXPECT_TRUE(library->items().isEmpty());
    EXPECT_FALSE(library->error());

    // The composer is set to playlist to show that subscribed jobs take its options but force
    // playlist off and skip on.
    TransferOptions composer = options();
    composer.playlist = true;
    library->setOptions(composer);
    library->enqueueNew({video(1), video(2)});
    ASSERT_EQ(library->items().size(), 2);
    const Item& first = library->items().first();
    EXPECT_EQ(first.link, video(1));
    EXPECT_EQ(first.subscribed, true);
    EXPECT_FALSE(first.options.playlist);
    ASSERT_TRUE(first.options.tuning);
    EXPECT_TRUE(first.options.tuning->skip);
    // The composer's own options are left alone.
    EXPECT_TRUE(library->options().playlist);
    EXPECT_FALSE(library->options().tuning);

    // Links the queue refuses raise no alert, and leave a message waiting for the user as it was.
    struct Case {
        std::optional<QString> waiting;
        QStringList links;
    };
    // Both links already queued, an unsupported link, and a duplicate while another message is
    // showing. Each would set an error if it went through enqueue() by hand.
    const Case cases[] = {
        {std::nullopt, {video(1), video(2)}},
        {std::nullopt, {QStringLiteral("https://example.com/x")}},
        {QStringLiteral("Paste a video link to start."), {video(2)}},
    };
    for (const Case& c : cases) {
        // Set before the spy is made, so that this change is not counted. Comparing the error
        // afterwards would not be enough: setting it and putting it back would leave the same
        // value but still emit the signal.
        library->setError(c.waiting);
        // The window shows an alert at the first change of the error, so none may come at all.
        QSignalSpy changes(library.get(), &Library::errorChanged);
        library->enqueueNew(c.links);
        EXPECT_EQ(changes.count(), 0) << c.links.join(' ').toStdString();
        EXPECT_EQ(library->error(), c.waiting);
        EXPECT_EQ(library->items().size(), 2);
    }
}

// ---------------------------------------------------------------------------------------------
// startNext

TEST_F(QueueTest, StartsOldestFirstAndTheBatchsLastLineFirst)
{
    // With one place, each start waits for the end of the job before it, so recorder.made gives
    // the exact order.
    setPreferences([](Preferences& p) { p.parallel = 1; });
    library->setPaused(true);
    library->enqueue(video(1) + "\n" + video(2), options(), false);
    library->enqueue(video(3) + "\n" + video(4) + "\n" + video(5), options(), false);
    EXPECT_TRUE(recorder.made.isEmpty());

    // From top to bottom the list is now 3, 4, 5, 1, 2. Starting from the bottom gives 2, 1, 5, 4,
    // 3: the older batch first, and within each batch its last line first.
    library->setPaused(false);
    library->startNext();
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(recorder.made.size(), round + 1);
        const auto transfer = recorder.made.last();
        EXPECT_EQ(transfer->starts, 1);
        const Item* started = item(transfer->link);
        EXPECT_EQ(started->phase, Phase::running);
        EXPECT_EQ(started->detail, QStringLiteral("Reading link…"));
        // A failed job frees its place just as a saved one does; this event is what starts the
        // next round's transfer.
        transfer->send(TransferEvent::finished(QStringLiteral("Some failure.")));
    }
    EXPECT_EQ(recorder.links(), (QStringList{video(2), video(1), video(5), video(4), video(3)}));
}

TEST_F(QueueTest, RunsWithinTheParallelLimit)
{
    struct Case {
        qint64 parallel;
        int running;
    } cases[] = {{-1, 1}, {0, 1}, {1, 1}, {2, 2}, {6, 6}, {8, 8}, {16, 8}};
    // The limit is held between 1 and 8, so -1 and 0 still run one job and 16 runs eight. Twelve
    // links are more than the largest limit, which leaves a job waiting to fill the place freed
    // below.
    for (const Case& c : cases) {
        // The recorder outlives each Library, so transfers from the case before have to be dropped
        // or the counts would add up.
        recorder.made.clear();
        open();
        setPreferences([&](Preferences& p) { p.parallel = c.parallel; });
        QStringList links;
        for (int n = 0; n < 12; ++n)
            links.append(video(n));
        ASSERT_TRUE(library->enqueue(links.join("\n"), options(QStringLiteral("/tmp/ostrel-queue-%1").arg(c.parallel)), false));
        EXPECT_EQ(recorder.made.size(), c.running) << "parallel " << c.parallel;
        EXPECT_EQ(library->activeIds().size(), c.running) << "parallel " << c.parallel;
        // One ends, one more starts.
        recorder.made.first()->send(TransferEvent::finished(QStringLiteral("x")));
        // recorder.made counts starts and not running jobs, so one end and one new start raise it
        // by one: 9 for a limit of 8.
        EXPECT_EQ(recorder.made.size(), c.running + 1) << "parallel " << c.parallel;
        library->shutdown();
    }
}

TEST_F(QueueTest, NeverRunsTheSameVideoTwiceIntoOneFolder)
{
    setPreferences([](Preferences& p) { p.parallel = 8; });
    library->setPaused(true);
    // Two spellings of one video. The extra list parameter and the short host have to lead to the
    // same media, or both would write to one folder at once.
    const QString watch = QStringLiteral("https://www.youtube.com/watch?list=x&v=abcdefghijk");
    const QString shortLink = QStringLiteral("https://youtu.be/abcdefghijk");
    library->enqueue(watch, options(), false);
    library->enqueue(shortLink, options(), false);
    library->enqueue(shortLink, options(QStringLiteral("/tmp/ostrel-queue-b")), false);
    library->enqueue(video(7), options(), false);
    library->setPaused(false);
    library->startNext();

    // The short link into the same folder waits; the other folder and another video run.
    EXPECT_EQ(recorder.links(), (QStringList{watch, shortLink, video(7)}));
    EXPECT_EQ(recorder.made.at(1)->options.directory, QStringLiteral("/tmp/ostrel-queue-b"));
    const Item* waiting = nullptr;
    // Exactly one item should be waiting; its folder tells which of the two short-link jobs was
    // held back.
    for (const Item& each : library->items())
        if (each.phase == Phase::waiting)
            waiting = &each;
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->link, shortLink);
    EXPECT_EQ(waiting->options.directory, QStringLiteral("/tmp/ostrel-queue-a"));

    // Once the watch link is done, the short link may run.
    recorder.made.first()->send(TransferEvent::finished(QStringLiteral("x")));
    EXPECT_EQ(recorder.made.size(), 4);
    EXPECT_EQ(recorder.made.last()->link, shortLink);
}

TEST_F(QueueTest, APlaylistJobHasItsFolderToItself)
{
    setPreferences([](Preferences& p) { p.parallel = 8; });
    library->setPaused(true);
    // The playlist flag in the options, not the form of the link, is what claims the folder.
    // Further down, list2 without the flag runs beside another job.
    TransferOptions playlist = options();
    playlist.playlist = true;
    const QString list = QStringLiteral("https://www.youtube.com/playlist?list=PL1");
    library->enqueue(list, playlist, false);
    library->enqueue(video(1), options(), false);
    library->enqueue(video(2), options(QStringLiteral("/tmp/ostrel-queue-b")), false);
    library->setPaused(false);
    library->startNext();
    // The playlist runs; the single video in its folder waits and the later job elsewhere
    // is started past it.
    EXPECT_EQ(recorder.links(), (QStringList{list, video(2)}));

    // A waiting playlist job waits until its folder has no running job.
    const QString list2 = QStringLiteral("https://www.youtube.com/playlist?list=PL2");
    // Folder b now has two running jobs, video(2) and this one. The playlist job for the same link
    // is no duplicate, as its options differ, but it needs the folder empty.
    library->enqueue(list2, options(QStringLiteral("/tmp/ostrel-queue-b")), false);
    TransferOptions playlistB = playlist;
    playlistB.directory = QStringLiteral("/tmp/ostrel-queue-b");
    library->enqueue(list2, playlistB, false);
    EXPECT_EQ(recorder.made.size(), 3); // the single-video job for list2 into b starts (other media)
    // Transfers 1 and 2 are the two jobs in folder b. Ending the first is not enough, and only
    // after the second does the playlist job start as the fourth transfer.
    recorder.made.at(1)->send(TransferEvent::finished(QStringLiteral("x")));
    EXPECT_EQ(recorder.made.size(), 3); // still one job in folder b
    recorder.made.at(2)->send(TransferEvent::finished(QStringLiteral("x")));
    ASSERT_EQ(recorder.made.size(), 4);
    EXPECT_EQ(recorder.made.last()->options, playlistB);

    // The first playlist ends: the waiting single video in folder a starts.
    recorder.made.first()->send(TransferEvent::finished(QStringLiteral("x")));
    ASSERT_EQ(recorder.made.size(), 5);
    EXPECT_EQ(recorder.made.last()->link, video(1));
}

TEST_F(QueueTest, AStoppingJobKeepsItsPlaceUntilItEnds)
{
    setPreferences([](Preferences& p) { p.parallel = 1; });
    library->enqueue(video(1) + "\n" + video(2), options(), false);
    ASSERT_EQ(recorder.made.size(), 1);
    const auto first = recorder.made.first();
    // The recorded transfer notes the cancel but does not end by itself, which leaves the job in
    // its stopping phase for as long as the test needs.
    library->stop(item(first->link)->id);
    EXPECT_EQ(first->cancels, 1);
    EXPECT_EQ(item(first->link)->phase, Phase::stopping);
    EXPECT_EQ(item(first->link)->detail, QStringLiteral("Stopping…"));
    // A stopping job still counts against the limit of one. If it did not, a second transfer could
    // start while the first was still winding down.
    library->startNext();
    EXPECT_EQ(recorder.made.size(), 1);

    // The end reported by the transfer, not the call to stop(), is what frees the place.
    first->send(TransferEvent::cancel());
    EXPECT_EQ(recorder.made.size(), 2);
}

TEST_F(QueueTest, PausedOrClosingStartsNothing)
{
    library->setPaused(true);
    library->enqueue(video(1), options(), false);
    library->startNext();
    EXPECT_TRUE(recorder.made.isEmpty());
    // Closing outlasts the pause: once shutdown() was called, neither lifting the pause nor asking
    // for a start brings the waiting job to life.
    library->shutdown();
    library->setPaused(false);
    library->startNext();
    EXPECT_TRUE(recorder.made.isEmpty());
}

TEST_F(QueueTest, StartingNormalisesTheStoredOptions)
{
    // An audio job stored with a quality (from an older file) starts with quality 0.
    Item stored;
    stored.id = QUuid::createUuid();
    stored.link = video(1);
    stored.title = QStringLiteral("t");
    stored.options = options();
    stored.options.mp3 = true;
    // Stored as a finished job, which is what retry() acts on; it ignores busy ones.
    stored.phase = Phase::failed;
    stored.detail = QStringLiteral("x");
    openWith({stored});
    library->retry(stored.id);
    ASSERT_EQ(recorder.made.size(), 1);
    // Checked in two places, as the options handed to the transfer and those kept in the item have
    // to agree.
    EXPECT_EQ(recorder.made.first()->options.quality, 0);
    EXPECT_EQ(library->items().first().options.quality, 0);
}

// ---------------------------------------------------------------------------------------------
// receive

TEST_F(QueueTest, AppliesTheEventsOfARunningJob)
{
    library->enqueue(video(1), options(), false);
    const auto transfer = recorder.made.first();
    const QUuid id = library->items().first().id;
    QSignalSpy changed(library.get(), &Library::itemChanged);
    QSignalSpy inserted(library.get(), &Library::itemsInserted);
    QSignalSpy removed(library.get(), &Library::itemsRemoved);

    transfer->send(TransferEvent::title(QStringLiteral("A title")));
    // An empty title is ignored, so a good title is not wiped out. The next two fields treat empty
    // text differently: an empty artist is stored as such, which is not the same as having none,
    // and an empty profile removes the value.
    transfer->send(TransferEvent::title(QString()));
    EXPECT_EQ(library->find(id)->title, QStringLiteral("A title"));

    transfer->send(TransferEvent::artist(QStringLiteral("Someone")));
    EXPECT_EQ(library->find(id)->artist, QStringLiteral("Someone"));
    transfer->send(TransferEvent::artist(QString()));
    EXPECT_EQ(library->find(id)->artist, QString());

    transfer->send(TransferEvent::profile(QStringLiteral("https://www.youtube.com/@someone")));
    EXPECT_EQ(library->find(id)->profile, QStringLiteral("https://www.youtube.com/@someone"));
    transfer->send(TransferEvent::profile(QString()));
    EXPECT_FALSE(library->find(id)->profile);

    transfer->send(TransferEvent::progress(0.25, QStringLiteral("25%  ·  1 MB/s")));
    EXPECT_EQ(library->find(id)->progress, 0.25);
    EXPECT_EQ(library->find(id)->detail, QStringLiteral("25%  ·  1 MB/s"));
    // No fraction means the amount is unknown: the old 0.25 is removed while the text still
    // changes.
    transfer->send(TransferEvent::progress(std::nullopt, QStringLiteral("Merging…")));
    EXPECT_FALSE(library->find(id)->progress);
    EXPECT_EQ(library->find(id)->detail, QStringLiteral("Merging…"));

    transfer->send(TransferEvent::saved(QStringLiteral("/tmp/a.mp4")));
    // Each saved event adds one to the count and replaces the last file, so two events leave 2 and
    // b.mp4. The count later forms the detail "2 files saved".
    transfer->send(TransferEvent::saved(QStringLiteral("/tmp/b.mp4")));
    EXPECT_EQ(library->find(id)->count, 2);
    EXPECT_EQ(library->find(id)->lastFile, QStringLiteral("/tmp/b.mp4"));

    // Each event touched that one item and nothing else.
    EXPECT_GT(changed.count(), 0);
    // The signal's first argument is the row, and the one job sits in row 0.
    for (const auto& signal : changed)
        EXPECT_EQ(signal.first().toInt(), 0);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);

    transfer->send(TransferEvent::finished(std::nullopt));
    EXPECT_EQ(library->find(id)->phase, Phase::saved);
    EXPECT_EQ(library->find(id)->detail, QStringLiteral("2 files saved"));
    EXPECT_FALSE(library->find(id)->progress);
    EXPECT_TRUE(library->activeIds().isEmpty());

    // A second finished event, or anything after the end, is ignored.
    transfer->send(TransferEvent::finished(QStringLiteral("late")));
    transfer->send(TransferEvent::title(QStringLiteral("late")));
    EXPECT_EQ(library->find(id)->detail, QStringLiteral("2 files saved"));
    EXPECT_EQ(library->find(id)->title, QStringLiteral("A title"));
}

TEST_F(QueueTest, EndsEachJobByItsFinishedEvent)
{
    // The outcome follows from three things in turn. A job that was stopped, or whose event has
    // the cancel flag, ends as stopped. Otherwise a message makes it failed, even with files
    // saved. Without a message it is saved if there is at least one file and failed if there is
    // none.
    struct Case {
        const char* what;
        int saved;
        bool stopFirst;
        std::optional<QString> message;
        Phase phase;
        QString detail;
        bool cancel = false;
    } cases[] = {
        {"one file", 1, false, std::nullopt, Phase::saved, "Saved"},
        {"three files", 3, false, std::nullopt, Phase::saved, "3 files saved"},
        {"nothing saved", 0, false, std::nullopt, Phase::failed,
         "No file was saved. Check the link or try a different quality."},
        {"a problem", 0, false, QStringLiteral("ERROR: gone."), Phase::failed, "ERROR: gone."},
        {"a problem after files", 2, false, QStringLiteral("2 saved · late"), Phase::failed, "2 saved · late"},
        {"cancelled", 1, false, QStringLiteral("Cancelled"), Phase::stopped, "Stopped · Retry to continue", true},
        // yt-dlp's own error text can read the same; it is a failure all the same.
        {"yt-dlp's cancel text", 0, false, QStringLiteral("Cancelled"), Phase::failed, "Cancelled"},
        {"success after stop", 1, true, std::nullopt, Phase::stopped, "Stopped · Retry to continue"},
        {"failure after stop", 0, true, QStringLiteral("ERROR: x"), Phase::stopped, "Stopped · Retry to continue"},
    };
    int n = 0;
    for (const Case& c : cases) {
        library->enqueue(video(++n), options(), false);
        // Each job has ended before the next is enqueued, so the last transfer made belongs to the
        // new one.
        const auto transfer = recorder.made.last();
        const QUuid id = item(transfer->link)->id;
        transfer->send(TransferEvent::progress(0.5, QStringLiteral("50%")));
        for (int i = 0; i < c.saved; ++i)
            transfer->send(TransferEvent::saved(QStringLiteral("/tmp/f%1.mp4").arg(i)));
        // Stop comes after progress has reached 0.5, so the case can show that a later 0.9 leaves
        // both the fraction and the "Stopping…" text alone.
        if (c.stopFirst) {
            library->stop(id);
            // Progress after Stop is ignored.
            transfer->send(TransferEvent::progress(0.9, QStringLiteral("90%")));
            EXPECT_EQ(library->find(id)->detail, QStringLiteral("Stopping…")) << c.what;
            EXPECT_EQ(library->find(id)->progress, 0.5) << c.what;
        }
        transfer->send(TransferEvent::finished(c.message, c.cancel));
        const Item* ended = library->find(id);
        EXPECT_EQ(ended->phase, c.phase) << c.what;
        EXPECT_EQ(ended->detail, c.detail) << c.what;
        EXPECT_FALSE(ended->progress) << c.what;
        EXPECT_FALSE(library->activeIds().contains(id)) << c.what;
        // The outcome is saved at once.
        bool stored = false;
        for (const QJsonValue& each : storedItems())
            if (each.toObject().value("detail").toString() == c.detail
                && each.toObject().value("link").toString() == transfer->link)
                stored = true;
        EXPECT_TRUE(stored) << c.what;
    }
}

TEST_F(QueueTest, NoticesSavedJobsAndCanRemoveThemFromTheList)
{
    // The notice shows the last job that was saved, so it changes with video(3) below but not with
    // the failure of video(2).
    const QUuid first = runToSaved(video(1), options(), QStringLiteral("/tmp/a.mp4"));
    ASSERT_TRUE(library->notice());
    EXPECT_EQ(library->notice()->id, first);
    EXPECT_EQ(library->notice()->phase, Phase::saved);

    // A failed job leaves the notice alone.
    library->enqueue(video(2), options(), false);
    recorder.made.last()->send(TransferEvent::finished(QStringLiteral("ERROR: x")));
    EXPECT_EQ(library->notice()->id, first);

    // Set just before the third job, so the spy made next sees a single removal, the one caused by
    // that job's end.
    setPreferences([](Preferences& p) { p.removeSaved = true; });
    QSignalSpy removed(library.get(), &Library::itemsRemoved);
    const QUuid second = runToSaved(video(3), options(), QStringLiteral("/tmp/b.mp4"));
    EXPECT_FALSE(library->find(second));
    EXPECT_EQ(removed.count(), 1);
    // The item has left the list, but the notice still has its id and detail. It must not depend
    // on finding the item again.
    ASSERT_TRUE(library->notice());
    EXPECT_EQ(library->notice()->id, second);
    EXPECT_EQ(library->notice()->detail, QStringLiteral("Saved"));
    // The removal has to reach the file as well, or the job would return at the next start.
    for (const QJsonValue& each : storedItems())
        EXPECT_NE(each.toObject().value("link").toString(), video(3));
}

TEST_F(QueueTest, IgnoresEventsOfUnknownJobs)
{
    library->enqueue(video(1), options(), false);
    const Item before = library->items().first();
    // Random ids match no item. The running job must not take over their title or be ended by
    // their finished event.
    library->receive(QUuid::createUuid(), TransferEvent::title(QStringLiteral("other")));
    library->receive(QUuid::createUuid(), TransferEvent::finished(std::nullopt));
    EXPECT_EQ(library->items().first().title, before.title);
    EXPECT_EQ(library->items().first().phase, Phase::running);
}

// ---------------------------------------------------------------------------------------------
// report

TEST_F(QueueTest, PostsOneNotificationPerFinishedJobAsThePreferencesSay)
{
    // Saved jobs follow notify, failed ones follow failure, and neither switch affects the other
    // outcome. Stopped and cancelled jobs stay silent even with everything on. An empty title in a
    // case means no post is expected.
    struct Case {
        const char* what;
        bool notify, failure, sound;
        std::optional<QString> message;
        bool stop;
        std::optional<QString> title;
        bool cancel = false;
    } cases[] = {
        {"saved, notify on", true, false, false, std::nullopt, false, QStringLiteral("Download complete")},
        {"saved with sound", true, true, true, std::nullopt, false, QStringLiteral("Download complete")},
        {"saved, notify off", false, true, true, std::nullopt, false, std::nullopt},
        {"failed, failure on", false, true, false, QStringLiteral("ERROR: x"), false, QStringLiteral("Download needs attention")},
        {"failed, failure off", true, false, false, QStringLiteral("ERROR: x"), false, std::nullopt},
        {"stopped", true, true, true, std::nullopt, true, std::nullopt},
        {"cancelled", true, true, true, QStringLiteral("Cancelled"), false, std::nullopt, true},
        {"yt-dlp's cancel text", false, true, false, QStringLiteral("Cancelled"), false,
         QStringLiteral("Download needs attention")},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The notifier is shared by all cases, so it is emptied to let each one count from zero.
        notifier->posts.clear();
        setPreferences([&](Preferences& p) {
            p.notify = c.notify;
            p.failure = c.failure;
            p.sound = c.sound;
        });
        library->enqueue(video(++n), options(), false);
        const auto transfer = recorder.made.last();
        const QUuid id = item(transfer->link)->id;
        transfer->send(TransferEvent::title(QStringLiteral("Title %1").arg(n)));
        // Sent in the failing cases too: a saved file does not turn a failure into "Download
        // complete".
        transfer->send(TransferEvent::saved(QStringLiteral("/tmp/x.mp4")));
        if (c.stop)
            library->stop(id);
        transfer->send(TransferEvent::finished(c.message, c.cancel));
        if (!c.title) {
            EXPECT_TRUE(notifier->posts.isEmpty()) << c.what;
            continue;
        }
        ASSERT_EQ(notifier->posts.size(), 1) << c.what;
        const auto& post = notifier->posts.first();
        // The key is the job's id in upper case without braces, the same form the history file
        // uses, and so different for each job.
        EXPECT_EQ(post.key, id.toString(QUuid::WithoutBraces).toUpper()) << c.what;
        EXPECT_EQ(post.title, *c.title) << c.what;
        EXPECT_EQ(post.body, QStringLiteral("Title %1").arg(n)) << c.what;
        EXPECT_EQ(post.sound, c.sound) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// stop, retry, clear

TEST_F(QueueTest, StopsWaitingAndRunningJobs)
{
    setPreferences([](Preferences& p) { p.parallel = 1; });
    library->enqueue(video(1) + "\n" + video(2), options(), false);
    // With one place the last line starts first, so video(2) runs and video(1) waits.
    const QUuid running = item(video(2))->id;
    const QUuid waiting = item(video(1))->id;

    library->stop(waiting);
    EXPECT_EQ(library->find(waiting)->phase, Phase::stopped);
    // A waiting job has no transfer to wait for, so it goes straight to stopped, with a text of
    // its own, and is saved at once.
    EXPECT_EQ(library->find(waiting)->detail, QStringLiteral("Cancelled before download"));
    EXPECT_EQ(storedItems().at(0).toObject().value("phase").toString(), QStringLiteral("stopped"));

    // Stopping a finished job or an unknown id changes nothing.
    library->stop(waiting);
    library->stop(QUuid::createUuid());
    EXPECT_EQ(library->find(waiting)->detail, QStringLiteral("Cancelled before download"));

    library->stop(running);
    // The second call finds the job already stopping and must not cancel its transfer again; the
    // count below stays at 1.
    library->stop(running);
    EXPECT_EQ(recorder.made.first()->cancels, 1);
    recorder.made.first()->send(TransferEvent::cancel());
    EXPECT_EQ(library->find(running)->detail, QStringLiteral("Stopped · Retry to continue"));
    // The stopped waiting job is not started afterwards.
    EXPECT_EQ(recorder.made.size(), 1);
}

TEST_F(QueueTest, RetriesAFinishedJobAsANewItemOnTop)
{
    setPreferences([](Preferences& p) { p.parallel = 1; });
    library->enqueue(video(1), options(), false);
    recorder.made.first()->send(TransferEvent::title(QStringLiteral("Kept title")));
    recorder.made.first()->send(TransferEvent::artist(QStringLiteral("Artist")));
    recorder.made.first()->send(TransferEvent::finished(QStringLiteral("ERROR: x")));
    // Paused so that video(2) stays waiting below the place where the retried job will go.
    library->setPaused(true);
    library->enqueue(video(2), options(), false);
    const QUuid old = item(video(1))->id;
    ASSERT_EQ(library->items().last().id, old);
    library->setPreview(old, QByteArray("jpeg"));

    // A busy job is not retried.
    library->retry(item(video(2))->id);
    EXPECT_EQ(library->items().size(), 2);

    library->setPaused(false);
    library->retry(old);
    // Still two items: the old one is replaced by a new one with another id, which moves from the
    // bottom to the top.
    ASSERT_EQ(library->items().size(), 2);
    const Item& fresh = library->items().first();
    EXPECT_NE(fresh.id, old);
    EXPECT_FALSE(library->find(old));
    EXPECT_EQ(fresh.link, video(1));
    EXPECT_EQ(fresh.title, QStringLiteral("Kept title"));
    EXPECT_EQ(fresh.subscribed, false);
    // The title is carried over, but what the earlier run found out, such as the artist and the
    // file count, starts afresh.
    EXPECT_FALSE(fresh.artist);
    EXPECT_EQ(fresh.count, 0);
    // The queue went on: the older waiting job (video 2) starts first.
    EXPECT_EQ(recorder.made.size(), 2);
    EXPECT_EQ(recorder.made.last()->link, video(2));
    // The retried job gave up its old place at the bottom, so with one place it now waits behind
    // video(2).
    EXPECT_EQ(fresh.phase, Phase::waiting);
    EXPECT_EQ(fresh.detail, QStringLiteral("In queue"));
    EXPECT_EQ(storedItems().at(0).toObject().value("id").toString(),
              fresh.id.toString(QUuid::WithoutBraces).toUpper());
}

TEST_F(QueueTest, RefusesRetriesOfUnsupportedLinksAndOfQueuedDuplicates)
{
    // History may hold links that enqueue() would refuse. This one uses plain http, and retry()
    // checks it again before doing anything.
    Item invalid;
    invalid.id = QUuid::createUuid();
    invalid.link = QStringLiteral("http://www.youtube.com/watch?v=abcdefghijk");
    invalid.title = QStringLiteral("old");
    invalid.options = options();
    invalid.phase = Phase::failed;
    invalid.detail = QStringLiteral("x");
    Item duplicate = invalid;
    duplicate.id = QUuid::createUuid();
    duplicate.link = video(1);
    duplicate.subscribed = true;
    openWith({invalid, duplicate});
    library->setPaused(true);

    library->retry(invalid.id);
    EXPECT_EQ(library->error(), QStringLiteral("Add a new public link instead."));
    EXPECT_TRUE(library->find(invalid.id));

    // Accepted because the stored item for this link is failed, not busy. It puts an equal busy
    // job in the list, which the retry then collides with.
    library->enqueue(video(1), options(), false);
    library->retry(duplicate.id);
    EXPECT_EQ(library->error(), QStringLiteral("Already in the queue."));
    EXPECT_TRUE(library->find(duplicate.id));
    EXPECT_EQ(library->items().size(), 3);

    // Once the queued one is gone, the retry goes through and keeps `subscribed`.
    library->stop(library->items().first().id);
    library->retry(duplicate.id);
    EXPECT_FALSE(library->find(duplicate.id));
    EXPECT_EQ(library->items().first().subscribed, true);
}

TEST_F(QueueTest, ClearsFinishedJobsAndTheirPreviews)
{
    setPreferences([](Preferences& p) { p.parallel = 1; });
    const QUuid saved = runToSaved(video(1), options(), QStringLiteral("/tmp/a.mp4"));
    library->enqueue(video(2), options(), false);
    recorder.made.last()->send(TransferEvent::finished(QStringLiteral("ERROR: x")));
    const QUuid failed = item(video(2))->id;
    // The last line, video(4), is the one that runs, which is why the running id is taken from the
    // last transfer.
    library->enqueue(video(3) + "\n" + video(4), options(), false); // one runs, one waits
    const QUuid running = item(recorder.made.last()->link)->id;
    library->setPreview(saved, QByteArray("a"));
    library->setPreview(failed, QByteArray("b"));
    library->setPreview(running, QByteArray("c"));

    // One busy item by id: nothing happens to it.
    library->clear(running);
    EXPECT_TRUE(library->find(running));

    // One finished item by id: the notice of another stays.
    library->clear(failed);
    EXPECT_FALSE(library->find(failed));
    EXPECT_TRUE(library->notice());
    // Only the cleared job's preview is dropped; the saved job keeps both its preview and its
    // notice.
    EXPECT_FALSE(library->previews().contains(failed));
    EXPECT_TRUE(library->previews().contains(saved));

    // The noticed one by id: its notice goes with it.
    QSignalSpy pruned(library.get(), &Library::previewsPruned);
    library->clear(saved);
    EXPECT_FALSE(library->notice());
    EXPECT_EQ(pruned.count(), 1);

    // All: only busy ones remain. (Room for one more beside the two queued jobs.)
    setPreferences([](Preferences& p) { p.parallel = 3; });
    runToSaved(video(5), options(QStringLiteral("/tmp/ostrel-queue-b")), QStringLiteral("/tmp/b.mp4"));
    ASSERT_TRUE(library->notice());
    library->clear();
    EXPECT_EQ(library->items().size(), 2);
    for (const Item& each : library->items())
        EXPECT_TRUE(isBusy(each.phase));
    EXPECT_FALSE(library->notice());
    // Of the two jobs left, only the running one was ever given a preview, so a single key
    // remains.
    EXPECT_EQ(library->previews().keys(), QList<QUuid>{running});
    EXPECT_EQ(storedItems().size(), 2);
}

// ---------------------------------------------------------------------------------------------
// shutdown and idle sleep

TEST_F(QueueTest, ShutdownCancelsEverythingAndKeepsTheJobsBusy)
{
    setPreferences([](Preferences& p) {
        p.parallel = 2;
        p.awake = true;
    });
    // Two places for three links: video(3) and video(2) run, and video(1) waits.
    library->enqueue(video(1) + "\n" + video(2) + "\n" + video(3), options(), false);
    ASSERT_EQ(recorder.made.size(), 2);
    EXPECT_TRUE(inhibitor->held());

    library->shutdown();
    EXPECT_TRUE(library->closing());
    for (const auto& transfer : recorder.made)
        EXPECT_EQ(transfer->cancels, 1);
    EXPECT_FALSE(inhibitor->held());
    // The cancelled jobs still count as active. They are not moved to a stopped phase here, which
    // is what lets the next start recognise them as interrupted.
    EXPECT_EQ(library->activeIds().size(), 2);

    // Late events change nothing, and nothing new starts.
    for (const auto& transfer : recorder.made) {
        // After closing, even the cancel events have no effect. Applying them would write
        // "stopped" over the running phase and could free a place for video(1).
        transfer->send(TransferEvent::progress(0.5, QStringLiteral("50%")));
        transfer->send(TransferEvent::cancel());
    }
    EXPECT_EQ(recorder.made.size(), 2);
    for (const Item& each : library->items())
        EXPECT_TRUE(each.phase == Phase::running || each.phase == Phase::waiting);
    library->startNext();
    EXPECT_EQ(recorder.made.size(), 2);
    EXPECT_FALSE(inhibitor->held());

    // Saved as busy; the next start shows them interrupted.
    int running = 0;
    // Adds 1 for each stored item whose phase is "running".
    for (const QJsonValue& each : storedItems())
        running += each.toObject().value("phase").toString() == QStringLiteral("running");
    EXPECT_EQ(running, 2);
    // Loading turns running and waiting jobs alike into stopped ones, so all three show the same
    // text and none starts by itself.
    open();
    for (const Item& each : library->items()) {
        EXPECT_EQ(each.phase, Phase::stopped);
        EXPECT_EQ(each.detail, QStringLiteral("Interrupted · Retry to continue"));
    }
}

TEST_F(QueueTest, HoldsOffIdleSleepOnlyWhileTransfersRunAndThePreferenceIsOn)
{
    library->enqueue(video(1), options(), false);
    EXPECT_TRUE(inhibitor->reasons.isEmpty()); // awake is off by default
    recorder.made.last()->send(TransferEvent::finished(QStringLiteral("x")));

    setPreferences([](Preferences& p) { p.awake = true; });
    // The preference alone takes no hold; it needs a running transfer as well.
    library->startNext();
    EXPECT_FALSE(inhibitor->held()); // nothing runs
    library->enqueue(video(2) + "\n" + video(3), options(), false);
    EXPECT_TRUE(inhibitor->held());
    // A single entry means one request covers the batch and is not repeated for each job.
    EXPECT_EQ(inhibitor->reasons, QStringList{QStringLiteral("Finishing video downloads")});

    // Transfer 0 was the earlier job for video(1), so the batch has indices 1 and 2. The hold has
    // to last until the second of them ends.
    recorder.made.at(1)->send(TransferEvent::finished(QStringLiteral("x")));
    EXPECT_TRUE(inhibitor->held());
    recorder.made.at(2)->send(TransferEvent::finished(QStringLiteral("x")));
    EXPECT_FALSE(inhibitor->held());
    // Exactly one release so far: startNext() with nothing running and nothing held did not call
    // it.
    EXPECT_EQ(inhibitor->releases, 1);

    // Turning the preference off releases at the next look.
    library->enqueue(video(4), options(), false);
    EXPECT_TRUE(inhibitor->held());
    // The job for video(4) is still running here, so the release that follows is due to the
    // preference alone.
    setPreferences([](Preferences& p) { p.awake = false; });
    library->startNext();
    EXPECT_FALSE(inhibitor->held());
}

TEST_F(QueueTest, AFactoryThatMakesNoTransferFailsTheJob)
{
    library.reset();
    // Built by hand because open() would install the recorder's factory. Notifier and inhibitor
    // are left unset, so failing a job has to work without them.
    Library::Environment environment;
    environment.make = [](const QString&, const TransferOptions&, TransferCallback) {
        return std::shared_ptr<RunningTransfer>();
    };
    environment.probe = engine::mediaProbe();
    library = std::make_unique<Library>(dir.file(QStringLiteral("history.json")), environment);
    // The batch is still accepted; the failure belongs to each job. The second must be tried after
    // the first fails, and neither may stay among the active ids.
    EXPECT_TRUE(library->enqueue(video(1) + "\n" + video(2), options(), false));
    for (const Item& each : library->items())
        EXPECT_EQ(each.phase, Phase::failed);
    EXPECT_TRUE(library->activeIds().isEmpty());
}

TEST_F(QueueTest, DropsEventsOfATransferThatOutlivesItsLibrary)
{
    library->enqueue(video(1), options(), false);
    const auto transfer = recorder.made.first();
    // The test still holds the transfer, so its events now arrive with no Library behind them.
    library.reset();
    const QByteArray left = testsupport::readAll(dir.file(QStringLiteral("history.json")));
    // Makes sure there is content to compare, as two empty reads would match as well.
    ASSERT_FALSE(left.isEmpty());
    transfer->send(TransferEvent::progress(0.5, QStringLiteral("50%")));
    transfer->send(TransferEvent::finished(std::nullopt));
    // Gives anything the events may have put in the event loop a chance to run before the file is
    // compared.
    QCoreApplication::processEvents();
    // Nothing of the job's end reaches the file the library left behind.
    EXPECT_EQ(testsupport::readAll(dir.file(QStringLiteral("history.json"))), left);
}

// Every operation that reshapes the list must leave each item findable at its own index, or
// progress events would land on the wrong job.
TEST_F(QueueTest, EveryItemIsFoundAtItsIndexThroughInsertionsAndRemovals)
{
    // Checks both directions: each item's id leads back to its own row, and an unknown id gives -1
    // and not some row.
    const auto consistent = [this] {
        for (int index = 0; index < library->items().size(); ++index)
            if (library->indexOf(library->items().at(index).id) != index)
                return false;
        return library->indexOf(QUuid::createUuid()) == -1;
    };
    setPreferences([](Preferences& p) { p.parallel = 8; });
    QStringList batch;
    for (int n = 0; n < 12; ++n)
        batch.append(video(n));
    // With 12 links and 8 places, video(11) down to video(4) start and video(3) to video(0) wait.
    ASSERT_TRUE(library->enqueue(batch.join(QLatin1Char('\n')), options(), false));
    EXPECT_TRUE(consistent());

    // Finish a few jobs, stop a waiting one, retry one, clear one: each moves or removes items.
    for (int n = 0; n < 3; ++n)
        recorder.made.at(n)->send(TransferEvent::finished(QStringLiteral("Boom.")));
    // Three jobs have failed, 11, 10 and 9, and 3, 2 and 1 took their places, so video(0) is the
    // one still waiting.
    EXPECT_TRUE(consistent());
    library->stop(item(video(0))->id);
    EXPECT_TRUE(consistent());
    // The bottom item is video(11), a failed job. Its retry moves it from the last row to the
    // first, which shifts all the others by one.
    const QUuid failed = library->items().at(library->items().size() - 1).id;
    library->retry(failed);
    EXPECT_TRUE(consistent());
    library->clear(item(video(0))->id);
    EXPECT_TRUE(consistent());
    // Two more items on top give 13. The clear() that follows drops the failed 10 and 9 from the
    // middle of the list and leaves 11.
    ASSERT_TRUE(library->enqueue(video(40) + QStringLiteral("\n") + video(41), options(), false));
    EXPECT_TRUE(consistent());
    library->clear();
    EXPECT_TRUE(consistent());

    // A progress event after all that still reaches its own job.
    const auto last = recorder.made.last();
    const QUuid id = item(last->link)->id;
    last->send(TransferEvent::progress(0.5, QStringLiteral("50%")));
    EXPECT_EQ(library->find(id)->detail, QStringLiteral("50%"));
}
