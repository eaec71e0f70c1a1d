/*
 * Checks how a subscription address becomes a list of new video ids, first by the pure functions
 * and then by running a listing tool. normalize() turns a typed link into one canonical address,
 * ids() picks the usable records out of the tool's output, and fresh() compares two id lists. The
 * FeedSourceRead tests go through read(), which accepts only a canonical address, starts the tool
 * and returns nothing on failure. A fake tool stands in for yt-dlp: files put in its folder steer
 * it, and files it leaves there show how it was called. stopAll() acts on every FeedSource at once
 * and stays in force, so the order of calls around it matters.
 */
#include "subscriptions/FeedSource.h"

#include "platform/ToolFolders.h"
#include "support/TestSupport.h"

#include <atomic>
#include <thread>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using namespace std::chrono_literals;

// The shortest valid form: "UC" and 22 further characters, 24 in total. The rows with 21 and 23
// characters after the prefix show that the length is exact.
const QString channelId = QStringLiteral("UC") + QString(22, QLatin1Char('x'));

// An empty canonical means that the text must be refused.
struct NormalizeRow {
    QString text;
    std::optional<QString> canonical;
};

TEST(FeedSourceNormalize, handlesChannelsAndPlaylists)
{
    const QString main = QStringLiteral("https://www.youtube.com");
    // Many rows sit in pairs on either side of a limit. A handle may have 2 to 60 characters, so 1
    // and 61 fail; a playlist id may have 10 to 100, so "PLabcdefg" with 9 and "PL" plus 99
    // letters fail. Patterns are applied after percent-decoding: %41 becomes "A" and passes, while
    // %26 becomes "&" and is refused. Of several list parameters the first one decides: a short
    // "PLa" in front spoils the link, but behind a good one it is ignored.
    const NormalizeRow rows[] = {
        // Handles, stored with "/videos" and their letters as typed.
        {"https://www.youtube.com/@handle", main + "/@handle/videos"},
        {"https://www.youtube.com/@handle/videos", main + "/@handle/videos"},
        {"  https://www.youtube.com/@handle \n", main + "/@handle/videos"},
        {QStringLiteral("\u3000https://youtube.com/@handle\u2028"), main + "/@handle/videos"},
        {"https://m.youtube.com/@Mixed.Case_-1", main + "/@Mixed.Case_-1/videos"},
        {"HTTPS://WWW.YOUTUBE.COM/@Handle", main + "/@Handle/videos"},
        {"https://www.youtube.com/@handle?si=x#top", main + "/@handle/videos"},
        {"https://www.youtube.com/%40handle", main + "/@handle/videos"},
        {"https://www.youtube.com/@ab", main + "/@ab/videos"},
        {"https://www.youtube.com/@" + QString(60, QLatin1Char('a')), main + "/@" + QString(60, QLatin1Char('a')) + "/videos"},
        {"https://www.youtube.com/@a", std::nullopt},
        {"https://www.youtube.com/@" + QString(61, QLatin1Char('a')), std::nullopt},
        {"https://www.youtube.com/@handle/shorts", std::nullopt},
        {"https://www.youtube.com/@handle/videos/x", std::nullopt},
        {"https://www.youtube.com/@han%20dle", std::nullopt},
        {"https://www.youtube.com/@h%C3%A9llo", std::nullopt},
        {"https://www.youtube.com/@han dle", std::nullopt},
        // Channel ids.
        {"https://www.youtube.com/channel/" + channelId, main + "/channel/" + channelId + "/videos"},
        {"https://www.youtube.com/channel/" + channelId + "/videos", main + "/channel/" + channelId + "/videos"},
        {"https://m.youtube.com/channel/" + channelId + "/", main + "/channel/" + channelId + "/videos"},
        {"https://www.youtube.com/channel/UC" + QString(21, QLatin1Char('x')), std::nullopt},
        {"https://www.youtube.com/channel/UC" + QString(23, QLatin1Char('x')), std::nullopt},
        {"https://www.youtube.com/channel/XY" + QString(22, QLatin1Char('x')), std::nullopt},
        {"https://www.youtube.com/channel/" + channelId + "/shorts", std::nullopt},
        {"https://www.youtube.com/channel/" + channelId + "/videos/x", std::nullopt},
        {"https://www.youtube.com/channel", std::nullopt},
        // Playlists, also from a watch page that plays one.
        {"https://www.youtube.com/playlist?list=PLabcdefgh", main + "/playlist?list=PLabcdefgh"},
        {"https://www.youtube.com/watch?v=abc&list=PLabcdefgh&index=2", main + "/playlist?list=PLabcdefgh"},
        {"https://m.youtube.com/playlist?list=PL" + QString(98, QLatin1Char('z')), main + "/playlist?list=PL" + QString(98, QLatin1Char('z'))},
        {"https://www.youtube.com/playlist?list=PL%41bcdefgh", main + "/playlist?list=PLAbcdefgh"},
        {"https://www.youtube.com/playlist?list=PLa&list=PLbcdefghijk", std::nullopt},
        {"https://www.youtube.com/playlist?list=PLbcdefghijk&list=PLa", main + "/playlist?list=PLbcdefghijk"},
        {"https://www.youtube.com/playlist/more?list=PLabcdefgh", main + "/playlist?list=PLabcdefgh"},
        {"https://www.youtube.com/playlist?list=PLabcdefg", std::nullopt},
        {"https://www.youtube.com/playlist?list=PL" + QString(99, QLatin1Char('z')), std::nullopt},
        {"https://www.youtube.com/playlist?list=RDabcdefghij", std::nullopt},
        {"https://www.youtube.com/watch?v=abc&list=RDabcdefghij", std::nullopt},
        {"https://www.youtube.com/playlist?list=", std::nullopt},
        {"https://www.youtube.com/playlist?list", std::nullopt},
        {"https://www.youtube.com/playlist?LIST=PLabcdefgh", std::nullopt},
        {"https://www.youtube.com/playlist#list=PLabcdefgh", std::nullopt},
        {"https://www.youtube.com/playlist?list=PLabc%26defgh", std::nullopt},
        // A decoded line feed at the end must not slip past the patterns.
        {"https://www.youtube.com/playlist?list=PLabcdefgh%0A", std::nullopt},
        {"https://www.youtube.com/@handle%0A", std::nullopt},
        {"https://www.youtube.com/channel/" + channelId + "%0A", std::nullopt},
        {"https://www.youtube.com/watch?v=abc", std::nullopt},
        // Hosts: only the three of the main domain.
        {"https://youtu.be/abc?list=PLabcdefgh", std::nullopt},
        {"https://www.youtube-nocookie.com/playlist?list=PLabcdefgh", std::nullopt},
        {"https://music.youtube.com/playlist?list=PLabcdefgh", std::nullopt},
        {"https://www.youtube.com.evil.example/@handle", std::nullopt},
        {"https://vimeo.com/@handle", std::nullopt},
        // Not a link the downloader takes.
        {"http://www.youtube.com/@handle", std::nullopt},
        {"https://user@www.youtube.com/@handle", std::nullopt},
        {"https://www.youtube.com:443/@handle", std::nullopt},
        {"https://www.youtube.com/", std::nullopt},
        {"https://www.youtube.com", std::nullopt},
        {"www.youtube.com/@handle", std::nullopt},
        {QStringLiteral("https://www.youtube.com/@handle\u202E"), std::nullopt},
        {"https://www.youtube.com/@handle\\videos", std::nullopt},
        {"", std::nullopt},
        {"@handle", std::nullopt},
    };
    for (const NormalizeRow& row : rows) {
        // Names the input in a failure message, as the loop would otherwise not tell which row
        // went wrong.
        SCOPED_TRACE(row.text.toStdString());
        const std::optional<QString> canonical = FeedSource::normalize(row.text);
        EXPECT_EQ(canonical, row.canonical);
        // A canonical address is its own canonical form, or `read` would refuse it.
        if (canonical) {
            EXPECT_EQ(FeedSource::normalize(*canonical), canonical);
        }
    }
}

TEST(FeedSourceIds, admitsPublicFinishedEntriesOnce)
{
    // One tool output and the ids expected from it, in the order of the listing.
    struct Row {
        QByteArray listing;
        QStringList ids;
    };
    // A record is id, availability and live status, exactly three fields, so a trailing "|"
    // already makes one too many. Availability must be public, unlisted or NA in that exact
    // spelling. The live status works the other way round: is_live and is_upcoming are refused,
    // while an unreadable value passes, as the row ending in \xC3 shows. Literals are split after
    // \xA8 and \xBF because a hex escape would otherwise swallow the letters a and b that follow.
    const Row rows[] = {
        {"aaaaaaaaaaa|public|not_live\nbbbbbbbbbbb|NA|NA\nccccccccccc|unlisted|was_live\n",
         {"aaaaaaaaaaa", "bbbbbbbbbbb", "ccccccccccc"}},
        {"aaaaaaaaaaa|public|NA\naaaaaaaaaaa|public|NA\nbbbbbbbbbbb|public|NA", {"aaaaaaaaaaa", "bbbbbbbbbbb"}},
        {"aaaaaaaaaaa|public|is_live\nbbbbbbbbbbb|public|is_upcoming\nccccccccccc|public|NA", {"ccccccccccc"}},
        {"aaaaaaaaaaa|private|NA\nbbbbbbbbbbb|needs_auth|NA\nccccccccccc|subscriber_only|NA\n"
         "ddddddddddd|premium_only|NA\neeeeeeeeeee||NA\nfffffffffff|Public|NA",
         {}},
        {"aaaaaaaaaaa|public|NA|extra\nbbbbbbbbbbb|public\nccccccccccc\nddddddddddd|public|NA|", {}},
        {"aaaaaaaaaa|public|NA\naaaaaaaaaaaa|public|NA\naaaaa.aaaaa|public|NA\n|public|NA", {}},
        {"aaaaaaaaaaa |public|NA\n aaaaaaaaaaa|public|NA\naaaaaaaaaaa|public |NA", {}},
        {"a-_A09zZ-_x|public|NA\r\nbbbbbbbbbbb|public|NA\r\n\r\n\n", {"a-_A09zZ-_x", "bbbbbbbbbbb"}},
        {"aaaaaaaaaaa|public|NA\xE2\x80\xA8" "bbbbbbbbbbb|public|NA", {"aaaaaaaaaaa", "bbbbbbbbbbb"}},
        // Bytes that are not UTF-8 spoil only their own line.
        {"aaaaaaaaa\xFF\xFE|public|NA\nbbbbbbbbbbb|public|\xC3\nccccccccccc|public|NA", {"bbbbbbbbbbb", "ccccccccccc"}},
        {"\xFF\xFF\xFF\n\xC0\x80", {}},
        // A byte order mark is decoded as the character it is, so the first line holds no id.
        {"\xEF\xBB\xBF" "aaaaaaaaaaa|public|NA\nbbbbbbbbbbb|public|NA", {"bbbbbbbbbbb"}},
        {"", {}},
        {"\n\n\n", {}},
    };
    for (const Row& row : rows) {
        // Only the first 80 bytes are traced, which keeps long listings from flooding the failure
        // message.
        SCOPED_TRACE(row.listing.left(80).toStdString());
        EXPECT_EQ(FeedSource::ids(row.listing), row.ids);
    }
}

TEST(FeedSourceIds, keepsTheFirstFifteen)
{
    QByteArray listing;
    QStringList expected;
    for (int i = 0; i < 20; ++i) {
        // Pads the number to 9 digits, so i = 3 gives "id000000003": 11 characters, the length
        // that an id must have to be admitted.
        const QString id = QStringLiteral("id%1").arg(i, 9, 10, QLatin1Char('0'));
        listing += id.toUtf8() + "|public|NA\n";
        // Twenty valid entries go in and the first fifteen must come out, so the cut is made from
        // the end and keeps the listing's order.
        if (i < 15)
            expected.append(id);
    }
    EXPECT_EQ(FeedSource::ids(listing), expected);
    // Duplicates and skipped lines do not count towards the fifteen.
    EXPECT_EQ(FeedSource::ids("dupdupdup00|public|NA\n" + listing).size(), 15);
}

TEST(FeedSourceIds, hugeLinesDoNotHideTheRest)
{
    // Both long lines are 3 MiB. The first has no separators and the second has the right fields
    // but an id far too long; the good record between them must still be found.
    const QByteArray huge(3 * 1024 * 1024, 'x');
    EXPECT_EQ(FeedSource::ids(huge + "\naaaaaaaaaaa|public|NA\n" + huge + "|public|NA\n"),
              QStringList{"aaaaaaaaaaa"});
}

TEST(FeedSourceFresh, newEntriesOldestFirst)
{
    // Listings run from newest to oldest, so A is the latest entry here.
    const QStringList current = {"A", "B", "C", "D"};
    struct Row {
        std::optional<QStringList> previous;
        QStringList fresh;
    };
    // Entries are taken from the front until the first one already known, then turned round. With
    // {"D", "C"} the walk stops at C and gives B, A; with {"B"} it gives only A, although C and D
    // are unknown too, because they lie behind B. If no entry is known, or there is no earlier
    // list, nothing counts as fresh, so a first reading does not report the whole channel as new.
    const Row rows[] = {
        {QStringList{"C"}, {"B", "A"}},
        {QStringList{"X", "C", "D"}, {"B", "A"}},
        {QStringList{"D", "C"}, {"B", "A"}},
        {QStringList{"B"}, {"A"}},
        {QStringList{"A"}, {}},
        {QStringList{"A", "B"}, {}},
        {QStringList{"X", "Y"}, {}},
        {QStringList{}, {}},
        {std::nullopt, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.previous ? row.previous->join(',').toStdString() : "none");
        EXPECT_EQ(FeedSource::fresh(current, row.previous), row.fresh);
    }
    EXPECT_EQ(FeedSource::fresh({}, QStringList{"A"}), QStringList());
}

// A tool folder holding the fake listing tool as "yt-dlp"; its behaviour is set by files.
class FeedSourceRead : public ::testing::Test {
protected:
    // Runs before each test in a new folder, so files set by one test do not steer the next. A
    // failed copy ends the test here, before its body runs.
    void SetUp() override
    {
        const QString tool = m_tools.file(QStringLiteral("yt-dlp"));
        ASSERT_TRUE(QFile::copy(testsupport::fakeTool(QStringLiteral("fake-yt-dlp-list")), tool));
        // The owner's execute permission is needed because a file of this name without it is not
        // accepted as the tool.
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The default of 5 seconds is meant for listings that end by themselves; tests with a hanging
    // tool pass their own limit.
    FeedSource source(std::chrono::milliseconds watchdog = 5000ms) const
    {
        return FeedSource({m_tools.path()}, watchdog);
    }
    // The file name chooses the behaviour and the bytes its value: "listing" is what gets printed,
    // "exit" the exit status, and an empty "hang" works by merely existing.
    void set(const QString& name, const QByteArray& bytes) const { m_tools.write(name, bytes); }
    // Reads what the fake tool wrote down about its own run, such as its arguments and
    // environment.
    QByteArray recorded(const QString& name) const { return testsupport::readAll(m_tools.file(name)); }

    // Already in canonical form, including "/videos"; read() would refuse the shorter form before
    // starting the tool.
    const QString address = QStringLiteral("https://www.youtube.com/@handle/videos");
    testsupport::TempDir m_tools;
};

TEST_F(FeedSourceRead, runsTheListingWithExactlyTheGivenCommandLine)
{
    set("listing", "aaaaaaaaaaa|public|NA\nbbbbbbbbbbb|public|NA\n");
    EXPECT_EQ(source().read(address), (QStringList{"aaaaaaaaaaa", "bbbbbbbbbbb"}));

    // The whole list is compared, so an added, missing or moved option fails. "--" must come right
    // before the address, which keeps the address from being taken as an option. The empty last
    // element comes from splitting after the final line feed.
    const QList<QByteArray> arguments = recorded("args").split('\n');
    EXPECT_EQ(arguments, (QList<QByteArray>{
        "--ignore-config", "--no-plugin-dirs", "--no-remote-components", "--no-js-runtimes",
        "--flat-playlist", "--skip-download", "--no-warnings", "--yes-playlist",
        "--playlist-end", "15", "--socket-timeout", "12", "--retries", "1",
        "--extractor-retries", "1", "--print", "%(id)s|%(availability)s|%(live_status)s", "--",
        address.toUtf8(), ""}));

    // The order of environment entries carries no meaning, so they are sorted before comparing.
    // Since the full list is compared, a variable inherited from the test process beyond these
    // three would fail the test.
    QList<QByteArray> environment = recorded("env").split('\n');
    environment.removeAll(QByteArray());
    std::sort(environment.begin(), environment.end());
    EXPECT_EQ(environment, (QList<QByteArray>{
        "HOME=" + QDir::homePath().toUtf8(), "LANG=en_US.UTF-8",
        "PATH=" + platform::childPath({m_tools.path()}).toUtf8()}));

    EXPECT_EQ(recorded("streams"), "stdin=null stderr=null");
    // Both paths are resolved first, because a symbolic link in the path would make two names of
    // the same folder look different.
    EXPECT_EQ(QFileInfo(QString::fromUtf8(recorded("cwd"))).canonicalFilePath(),
              QFileInfo(QDir::currentPath()).canonicalFilePath());
}

TEST_F(FeedSourceRead, skipsWhatIsNotAPublicFinishedEntry)
{
    set("listing", "aaaaaaaaaaa|public|NA\naaaaaaaaaaa|public|NA\nbbbbbbbbbbb|public|is_live\n"
                   "ccccccccccc|public|is_upcoming\nddddddddddd|private|NA\n"
                   "eeeeeeeeeee|public|NA|extra\nfffffffffff|unlisted|not_live\n");
    // Of seven records two are left: the repeat, the live and upcoming entries, the private one
    // and the one with a fourth field drop out without failing the read.
    EXPECT_EQ(source().read(address), (QStringList{"aaaaaaaaaaa", "fffffffffff"}));
}

TEST_F(FeedSourceRead, failsWithoutUsableEntriesOrOnAFailedExit)
{
    set("listing", "aaaaaaaaaaa|public|NA\n");
    set("exit", "1");
    // The record itself is good, so only the exit status can make this fail: output from a failed
    // run is not used.
    EXPECT_FALSE(source().read(address));

    set("exit", "0");
    set("listing", "aaaaaaaaaaa|private|NA\nnot a record\n");
    // The exit status is back to 0 here, so the refusal comes from having no usable entry. The
    // caller gets nothing rather than an empty list.
    EXPECT_FALSE(source().read(address));

    set("listing", "");
    EXPECT_FALSE(source().read(address));
}

TEST_F(FeedSourceRead, watchdogEndsAHangingListing)
{
    set("listing", "aaaaaaaaaaa|public|NA\n");
    set("hang", "");
    // The listing holds a valid record, so the failure comes from the hanging tool and not from
    // its output.
    EXPECT_FALSE(source(200ms).read(address));
}

TEST_F(FeedSourceRead, aListingThatIgnoresTheRequestToEndIsKilled)
{
    set("listing", "aaaaaaaaaaa|public|NA\n");
    set("hang", "");
    set("stubborn", "");
    // The tool hangs and also ignores the polite request, so read() can come back only if a forced
    // end follows.
    EXPECT_FALSE(source(100ms).read(address));
}

TEST_F(FeedSourceRead, stopAllEndsARunningListingLongBeforeItsWatchdog)
{
    // Quitting must not leave the process waiting for a listing's watchdog.
    set("listing", "aaaaaaaaaaa|public|NA\n");
    set("hang", "");
    std::atomic<bool> done = false;
    // Starts with a value on purpose: an empty result at the end then proves that read() returned
    // nothing, not that the variable was left untouched.
    std::optional<QStringList> result = QStringList{QStringLiteral("unset")};
    std::thread reader([&] {
        result = source(60s).read(address);
        done = true;
    });
    // The "calls" file appears once the tool has started, so the stop below meets a running
    // listing and not one still to be launched.
    ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(m_tools.file("calls")); }));
    // One stop is enough, however soon after the launch it comes.
    FeedSource::stopAll();
    // The result is written on the other thread without a lock; joining first is what makes it
    // valid to read afterwards.
    reader.join();
    EXPECT_TRUE(done);
    EXPECT_FALSE(result);
}

TEST_F(FeedSourceRead, stopAllStaysInForceForListingsThatStartLater)
{
    set("listing", "aaaaaaaaaaa|public|NA\n");
    // Stops racing the launches of several readers: each read ends without its watchdog,
    // whichever side wins, and once the stop is in force nothing starts at all.
    std::vector<std::thread> readers;
    // Atomic because up to four readers add to it at the same time.
    std::atomic<int> ended = 0;
    set("hang", "");
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            if (!source(60s).read(address))
                ++ended;
        });
    // Comes without waiting for the tools, so some readers may be stopped before their launch and
    // others after it. Both ways must return nothing well before the limit of 60 seconds.
    FeedSource::stopAll();
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(ended, 4);

    // Clearing both files makes the last check meaningful: "calls" can come back only through a
    // new launch, and without "hang" a tool started by mistake would finish and return its entry.
    QFile::remove(m_tools.file("calls"));
    QFile::remove(m_tools.file("hang"));
    // A new FeedSource is refused as well, so the stop belongs to the process and not to one
    // object. Nothing in these tests lifts it, so a test that expects entries depends on no stop
    // being in force.
    EXPECT_FALSE(source().read(address));
    EXPECT_FALSE(QFile::exists(m_tools.file("calls")));
}

TEST_F(FeedSourceRead, startsNoProcessForAnAddressThatIsNotCanonical)
{
    set("listing", "aaaaaaaaaaa|public|NA\n");
    // Several of these are links that normalize() would accept and rewrite, such as the handle
    // without "/videos" or the one with a space in front. read() does not repair them: the text
    // must already equal its canonical form.
    const QString addresses[] = {
        "https://www.youtube.com/@handle",
        "https://m.youtube.com/@handle/videos",
        " https://www.youtube.com/@handle/videos",
        "https://www.youtube.com/@handle/videos ",
        "https://www.youtube.com/watch?v=abc&list=PLabcdefgh",
        "https://www.youtube.com/channel/" + channelId,
        "--exec=touch /tmp/x",
        "https://www.youtube.com/@handle/videos\n--exec",
        "",
    };
    for (const QString& text : addresses) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(source().read(text));
    }
    // An empty result alone could also come from a failed run; the absent file shows that the tool
    // was not started for any of the addresses.
    EXPECT_FALSE(QFile::exists(m_tools.file("calls")));
}

TEST_F(FeedSourceRead, missingToolGivesNothing)
{
    // A separate folder is needed because SetUp() has already put a working tool into m_tools.
    testsupport::TempDir empty;
    EXPECT_FALSE(FeedSource({empty.path()}, 1000ms).read(address));
    // A file of the tool's name that is not executable does not count.
    empty.write("yt-dlp", "#!/bin/sh\necho aaaaaaaaaaa\\|public\\|NA\n");
    // The script would print a valid record if it ran, so an empty result shows that it was passed
    // over.
    EXPECT_FALSE(FeedSource({empty.path()}, 1000ms).read(address));
}

TEST_F(FeedSourceRead, outputBeyondTheLimitIsDroppedWithItsBrokenLine)
{
    // The second record is cut by the limit right after "n": without dropping the broken
    // line, "n" would pass for a live status.
    const qsizetype limit = FeedSource::longestListing;
    // The sum lands exactly on the limit: limit - 21 filler bytes, 1 line feed, 19 bytes of
    // "bbbbbbbbbbb|public|" and the single "n". A change to the record's text must change the 21
    // as well.
    QByteArray listing(limit - 21, 'x');
    listing += "\nbbbbbbbbbbb|public|not_live\n";
    set("listing", listing);
    EXPECT_FALSE(source().read(address));

    set("listing", "aaaaaaaaaaa|public|NA\n" + QByteArray(limit + 1024, 'y')
                       + "\nbbbbbbbbbbb|public|NA\n");
    // The limit falls inside the long filler line, so that line and the record behind it are lost.
    // The complete line before it still counts, which means that going over the limit is not a
    // failure in itself.
    EXPECT_EQ(source().read(address), QStringList{"aaaaaaaaaaa"});
}

} // namespace
