#include "engine/OutputParser.h"

#include "TransferTestSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using Kind = TransferEvent::Kind;

namespace {

const QString unverified =
    QStringLiteral("The output file could not be verified. Check the destination folder.");

struct Collected {
    std::vector<TransferEvent> events;
    OutputParser::Send send()
    {
        return [this](const TransferEvent& event) { events.push_back(event); };
    }
};

TransferOptions videoJob()
{
    TransferOptions options;
    options.directory = QStringLiteral("/unused");
    return options;
}

struct LineCase {
    const char* name;
    QString line;
    std::optional<TransferEvent> event; // none: no event at all
    std::optional<QString> problem;     // the problem text afterwards
};

QString repeated(const QString& piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

std::vector<LineCase> lineCases()
{
    using E = TransferEvent;
    const QString e160 = repeated(QStringLiteral("e\u0301"), 160);
    return {
        {"title from the transcript",
         R"(TITLE|"T\u00ebst \u201cclip\u201d | one: \u6771\u4eac & <b>")",
         E::title(QStringLiteral("Tëst “clip” | one: 東京 & <b>")), {}},
        {"title that is not JSON", "TITLE|Plain words", {}, {}},
        {"title cut short inside its JSON", R"(TITLE|"Half a ti)", {}, {}},
        {"title with garbage after the string", R"(TITLE|"a"]["b")", {}, {}},
        {"title of two strings", R"(TITLE|"a","b")", {}, {}},
        {"title with line breaks", R"(TITLE|"one\ntwo\r\nthree\u2028four\n")",
         E::title("one two three four"), {}},
        {"title keeps other control characters", R"(TITLE|"tab\there\u001b[31m")",
         E::title(QStringLiteral("tab\there\x1b[31m")), {}},
        {"title of 200 characters", "TITLE|\"" + QString(200, QLatin1Char('x')) + "\"",
         E::title(QString(160, QLatin1Char('x'))), {}},
        {"title counted in user-perceived characters", "TITLE|\"" + repeated("e\u0301", 170) + "\"",
         E::title(e160), {}},
        {"key in lower case", R"(title|"x")", {}, {}},
        {"key in mixed case", R"(Title|"x")", {}, {}},
        {"key with a space", R"( TITLE|"x")", {}, {}},
        {"artist", R"(ARTIST|"Loopback Channel")", E::artist("Loopback Channel"), {}},
        {"artist printed as nothing", "ARTIST|", E::artist(""), {}},
        {"artist that is not JSON", "ARTIST|Loopback", E::artist(""), {}},
        {"artist split at control and format characters", R"(ARTIST|"A\u0000B\u202eC\u200d\u200dD\t")",
         E::artist("A B C D"), {}},
        {"artist of 130 characters", "ARTIST|\"" + QString(130, QLatin1Char('a')) + "\"",
         E::artist(QString(120, QLatin1Char('a'))), {}},
        {"profile printed as nothing", "PROFILE|", E::profile(""), {}},
        {"profile of a supported site", R"(PROFILE|"https://www.youtube.com/@loopback")",
         E::profile("https://www.youtube.com/@loopback"), {}},
        {"profile of another site", R"(PROFILE|"https://example.com/@loopback")", E::profile(""), {}},
        {"profile without encryption", R"(PROFILE|"http://www.youtube.com/@loopback")", E::profile(""), {}},
        {"profile with a script address", R"x(PROFILE|"javascript:alert(1)")x", E::profile(""), {}},
        {"progress with every field", "PROGRESS| 45.3%|1.20MiB/s|00:12",
         E::progress(0.453, QStringLiteral("45.3%  ·  1.20MiB/s  ·  ETA 00:12")), {}},
        {"progress before the speed is known", "PROGRESS|  1.6%| Unknown B/s|Unknown",
         E::progress(0.016, "1.6%"), {}},
        {"progress at the end", "PROGRESS|100.0%|5.70MiB/s|NA",
         E::progress(1.0, QStringLiteral("100.0%  ·  5.70MiB/s")), {}},
        {"progress above 100 percent", "PROGRESS|150%|NA|--:--", E::progress(1.0, "150%"), {}},
        {"progress below 0 percent", "PROGRESS|-5%|2.00KiB/s|--:--:--",
         E::progress(0.0, QStringLiteral("-5%  ·  2.00KiB/s")), {}},
        {"progress with nothing known", "PROGRESS|N/A|Unknown|NA", E::progress(std::nullopt, "Downloading"), {}},
        {"progress with an unreadable percent", "PROGRESS|abc|1MiB/s|00:01",
         E::progress(std::nullopt, QStringLiteral("Downloading  ·  1MiB/s  ·  ETA 00:01")), {}},
        {"progress with tabs", "PROGRESS|\t7.5%\t|\t1MiB/s |01:00:00",
         E::progress(0.075, QStringLiteral("7.5%  ·  1MiB/s  ·  ETA 01:00:00")), {}},
        {"progress with an empty middle field", "PROGRESS|5%||00:01", {}, {}},
        {"progress with four fields", "PROGRESS|5%|1|2|3", {}, {}},
        {"progress with only bars", "PROGRESS||||", {}, {}},
        {"post-processing", "PROCESS|started", E::progress(std::nullopt, QStringLiteral("Finishing file…")), {}},
        {"post-processing with no status", "PROCESS|", E::progress(std::nullopt, QStringLiteral("Finishing file…")), {}},
        {"key without a bar", "PROCESS", {}, {}},
        {"saved path that is not JSON", "SAVED|/tmp/x.mp4", {}, {}},
        {"saved object instead of a string", R"(SAVED|{"path": "/tmp/x.mp4"})", {}, {}},
        {"warning", "WARNING: [generic] Falling back on generic information extractor", {}, {}},
        {"error line with addresses",
         "ERROR: [youtube] abc: HTTP Error 403 (https://www.youtube.com/watch?v=abc&x=1) see https://x.y/z",
         {}, QStringLiteral("[youtube] abc: HTTP Error 403 ([link] see [link]")},
        {"error line from the transcript",
         "ERROR: [generic] missing: Unable to download webpage: HTTP Error 404: File not found (caused by "
         "<HTTPError 404: File not found>)",
         {}, QStringLiteral("[generic] missing: Unable to download webpage: HTTP Error 404: File not found "
                            "(caused by <HTTPError 404: File not found>)")},
        {"error text is cut before it is trimmed", "ERROR: " + QString(400, QLatin1Char('a')), {},
         QString(279, QLatin1Char('a'))},
        {"bare error line", "ERROR:", {}, {}},
        {"error line of spaces", "ERROR:    \t", {}, {}},
        {"error not at the start", " ERROR: indented", {}, {}},
        {"usage error of an outdated yt-dlp", "yt-dlp: error: no such option: --no-remote-components", {},
         QStringLiteral("error: no such option: --no-remote-components")},
        {"usage error under another program name",
         "__main__.py: error: ambiguous option: --no-p (--no-part, --no-playlist?)", {},
         QStringLiteral("error: ambiguous option: --no-p (--no-part, --no-playlist?)")},
        {"usage error with an address", "yt-dlp: error: bad URL https://a.b/c d", {},
         QStringLiteral("error: bad URL [link] d")},
        {"usage error without text", "yt-dlp: error:    ", {}, {}},
        {"error words inside a record", R"(TITLE|"x: error: y")", E::title("x: error: y"), {}},
        {"error words after several words", "Some words: error: y", {}, {}},
        {"usage line", "Usage: yt-dlp [OPTIONS] URL [URL...]", {}, {}},
    };
}

} // namespace

TEST(OutputParser, TableOfLines)
{
    for (const LineCase& c : lineCases()) {
        SCOPED_TRACE(c.name);
        Collected collected;
        OutputParser parser(videoJob(), collected.send());
        parser.setDestination(QStringLiteral("/unused"));
        parser.parse(c.line);
        if (c.event) {
            ASSERT_EQ(collected.events.size(), 1u);
            const TransferEvent& got = collected.events.front();
            EXPECT_EQ(got.kind, c.event->kind);
            EXPECT_EQ(got.text, c.event->text);
            ASSERT_EQ(got.fraction.has_value(), c.event->fraction.has_value());
            if (got.fraction) {
                EXPECT_DOUBLE_EQ(*got.fraction, *c.event->fraction);
            }
        } else {
            EXPECT_TRUE(collected.events.empty());
        }
        EXPECT_EQ(parser.problem(), c.problem);
        EXPECT_EQ(parser.verified(), 0);
    }
}

TEST(OutputParser, LaterErrorReplacesEarlierOneButAnEmptyOneDoesNot)
{
    Collected collected;
    OutputParser parser(videoJob(), collected.send());
    parser.parse("ERROR: first");
    parser.parse("ERROR: second");
    EXPECT_EQ(parser.problem(), QStringLiteral("second"));
    parser.parse("ERROR:  ");
    parser.parse("yt-dlp: error: ");
    EXPECT_EQ(parser.problem(), QStringLiteral("second"));
    parser.parse("yt-dlp: error: third");
    EXPECT_EQ(parser.problem(), QStringLiteral("error: third"));
}

TEST(OutputParser, JsonStringNeedsExactlyOneString)
{
    EXPECT_EQ(OutputParser::jsonString(R"("a\"b")"), QStringLiteral("a\"b"));
    EXPECT_EQ(OutputParser::jsonString(R"( "spaced" )"), QStringLiteral("spaced"));
    EXPECT_EQ(OutputParser::jsonString(R"("")"), QString());
    for (const char* bad : {"", "a", "\"open", "\"a\"]", "\"a\"],[\"b\"", "1", "null", "[\"a\"]", "{}"})
        EXPECT_FALSE(OutputParser::jsonString(QString::fromUtf8(bad))) << bad;
}

TEST(OutputParser, JsonStringIsReadAsStrictlyAsJson)
{
    struct Case {
        const char* value;
        std::optional<QString> decoded;
    };
    const Case cases[] = {
        {R"("\u0041\/\b\f\n\r\t\\")", QStringLiteral("A/\b\f\n\r\t\\")},
        {R"("\ud83d\ude00")", QString::fromUtf8("\xF0\x9F\x98\x80")},
        {R"("\x41")", std::nullopt},
        {R"("\q")", std::nullopt},
        {R"("\u12")", std::nullopt},
        {R"("\u12G4")", std::nullopt},
        {R"("a\")", std::nullopt},
        {"\"tab\there\"", std::nullopt},
        {"\"line\nbreak\"", std::nullopt},
        {"\"\x01\"", std::nullopt},
        {"\"\x7F is not a JSON control\"", QStringLiteral("\x7F is not a JSON control")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutputParser::jsonString(QString::fromUtf8(c.value)), c.decoded) << c.value;

    // A record whose value a JSON parser would refuse sends nothing.
    Collected collected;
    OutputParser parser(videoJob(), collected.send());
    parser.parse(QStringLiteral("TITLE|\"\\x41\""));
    parser.parse(QStringLiteral("TITLE|\"raw\ttab\""));
    EXPECT_TRUE(collected.events.empty());
}

TEST(OutputParser, ErrorPrefixIsCountedInUserPerceivedCharacters)
{
    // A combining mark on the colon belongs to it, so it goes with the prefix.
    Collected collected;
    OutputParser parser(videoJob(), collected.send());
    parser.parse(QStringLiteral("ERROR:\u0301 Unable to download"));
    EXPECT_EQ(parser.problem(), std::optional<QString>(QStringLiteral("Unable to download")));
}

TEST(OutputParser, UsageErrorIsKeptApart)
{
    Collected collected;
    OutputParser parser(videoJob(), collected.send());
    parser.parse(QStringLiteral("ERROR: [youtube] x: Unavailable"));
    EXPECT_EQ(parser.usageError(), std::nullopt);
    parser.parse(QStringLiteral("yt-dlp: error: no such option: --no-plugin-dirs"));
    EXPECT_EQ(parser.usageError(), std::optional<QString>(QStringLiteral("no such option: --no-plugin-dirs")));
}

// Saved-file check against real files in a temporary save folder.
class SavedFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(m_work.file("Saved/Sub/Deeper")));
        m_folder = QFileInfo(m_work.file("Saved")).canonicalFilePath();
    }

    QString make(const QString& relative, const QByteArray& bytes = "media")
    {
        return m_work.write(relative, bytes);
    }

    QString saved(const QString& path) const { return "SAVED|\"" + json(path) + "\""; }

    static QString json(QString path)
    {
        path.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        path.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        path.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        return path;
    }

    // Parses one SAVED record for a job with these options; returns the saved event's path.
    std::optional<QString> check(const QString& path, TransferOptions options = videoJob())
    {
        Collected collected;
        OutputParser parser(options, collected.send());
        parser.setDestination(m_folder);
        parser.parse(saved(path));
        if (collected.events.empty()) {
            EXPECT_EQ(parser.problem(), unverified);
            EXPECT_EQ(parser.verified(), 0);
            return std::nullopt;
        }
        EXPECT_EQ(collected.events.size(), 1u);
        EXPECT_EQ(collected.events.front().kind, Kind::saved);
        EXPECT_FALSE(parser.problem());
        EXPECT_EQ(parser.verified(), 1);
        EXPECT_EQ(parser.files(), QStringList{collected.events.front().text});
        return collected.events.front().text;
    }

    static TransferOptions playlistJob(bool subfolders)
    {
        TransferOptions options = videoJob();
        options.playlist = true;
        Tuning tune = options.tune();
        tune.subfolders = subfolders;
        options.setTune(tune);
        return options;
    }

    testsupport::TempDir m_work;
    QString m_folder;
};

TEST_F(SavedFile, InTheFolderPasses)
{
    const QString file = make("Saved/clip [id] 720p.mp4");
    EXPECT_EQ(check(file), QFileInfo(file).canonicalFilePath());
    const QString upper = make("Saved/LOUD.MP4");
    EXPECT_TRUE(check(upper));
}

TEST_F(SavedFile, OneSubfolderOnlyForPlaylistsWithSubfolders)
{
    const QString file = make("Saved/Sub/entry.mp4");
    EXPECT_TRUE(check(file, playlistJob(true)));
    EXPECT_FALSE(check(file, playlistJob(false)));
    EXPECT_FALSE(check(file));
    EXPECT_FALSE(check(make("Saved/Sub/Deeper/entry.mp4"), playlistJob(true)));
}

TEST_F(SavedFile, WrongKindOfFileFails)
{
    EXPECT_FALSE(check(make("Saved/clip.webm")));
    EXPECT_FALSE(check(make("Saved/empty.mp4", QByteArray())));
    EXPECT_FALSE(check(m_work.file("Saved/missing.mp4")));
    ASSERT_TRUE(QDir().mkpath(m_work.file("Saved/folder.mp4")));
    EXPECT_FALSE(check(m_work.file("Saved/folder.mp4")));
    TransferOptions audio = videoJob();
    audio.mp3 = true;
    EXPECT_FALSE(check(make("Saved/clip.mp4"), audio));
    EXPECT_TRUE(check(make("Saved/clip.mp3"), audio));
}

TEST_F(SavedFile, PathsCannotEscapeTheFolder)
{
    make("outside.mp4");
    const QString secret = make("secret.mp4");
    ASSERT_TRUE(QFile::link(secret, m_work.file("Saved/link.mp4")));
    EXPECT_FALSE(check(m_work.file("Saved/../outside.mp4")));
    EXPECT_FALSE(check(m_work.file("Saved/Sub/../../outside.mp4"), playlistJob(true)));
    EXPECT_FALSE(check(m_work.file("Saved/link.mp4")));
    EXPECT_FALSE(check(QStringLiteral("relative.mp4")));
    EXPECT_FALSE(check(QStringLiteral("Saved/relative.mp4")));
    // ".." that stays inside is fine once standardised.
    const QString inside = make("Saved/kept.mp4");
    EXPECT_EQ(check(m_work.file("Saved/Sub/../kept.mp4")), QFileInfo(inside).canonicalFilePath());
}

TEST_F(SavedFile, OddNamesInsideTheFolderPass)
{
    EXPECT_TRUE(check(make("Saved/-rf --help.mp4")));
    EXPECT_TRUE(check(make("Saved/two\nlines.mp4")));
    EXPECT_TRUE(check(make("Saved/quote \" and \\ backslash.mp4")));
}

TEST_F(SavedFile, WithoutDestinationEverythingFails)
{
    Collected collected;
    OutputParser parser(videoJob(), collected.send());
    parser.parse(saved(make("Saved/clip.mp4")));
    EXPECT_TRUE(collected.events.empty());
    EXPECT_EQ(parser.problem(), unverified);
}

TEST_F(SavedFile, FolderReachedThroughASymbolicLink)
{
    ASSERT_TRUE(QFile::link(m_work.file("Saved"), m_work.file("Linked")));
    const QString file = make("Saved/clip.mp4");
    Collected collected;
    OutputParser parser(videoJob(), collected.send());
    parser.setDestination(QFileInfo(m_work.file("Linked")).canonicalFilePath());
    parser.parse(saved(m_work.file("Linked/clip.mp4")));
    ASSERT_EQ(collected.events.size(), 1u);
    EXPECT_EQ(collected.events.front().text, QFileInfo(file).canonicalFilePath());
}

TEST_F(SavedFile, RepeatedReportsFollowTheSkipSwitch)
{
    const QString file = make("Saved/clip.mp4");
    for (const bool skip : {false, true}) {
        TransferOptions options = videoJob();
        Tuning tune = options.tune();
        tune.skip = skip;
        options.setTune(tune);
        Collected collected;
        OutputParser parser(options, collected.send());
        parser.setDestination(m_folder);
        parser.parse(saved(file));
        parser.parse(saved(file));
        EXPECT_EQ(parser.verified(), skip ? 1 : 2);
        EXPECT_EQ(collected.events.size(), skip ? 1u : 2u);
        EXPECT_EQ(parser.files().size(), skip ? 1 : 2);
        EXPECT_FALSE(parser.problem());
    }
}

TEST_F(SavedFile, AFailureStaysAfterLaterSuccesses)
{
    Collected collected;
    OutputParser parser(videoJob(), collected.send());
    parser.setDestination(m_folder);
    parser.parse(saved(make("Saved/empty.mp4", QByteArray())));
    parser.parse(saved(make("Saved/good.mp4")));
    EXPECT_EQ(parser.verified(), 1);
    EXPECT_EQ(parser.problem(), unverified);
}

TEST(LineSplitter, SplitsOnLineFeedsAndTrimsLineEnds)
{
    LineSplitter splitter;
    EXPECT_EQ(splitter.feed("one\ntwo\r\nthr"), (QStringList{"one", "two"}));
    EXPECT_EQ(splitter.feed("ee\r"), QStringList());
    EXPECT_EQ(splitter.feed("\n\n"), (QStringList{"three", ""}));
    EXPECT_EQ(splitter.feed("  spaced  \n"), QStringList{"  spaced  "});
    EXPECT_FALSE(splitter.finish());
    splitter.feed("rest\r");
    EXPECT_EQ(splitter.finish(), QStringLiteral("rest\r"));
    EXPECT_FALSE(splitter.finish());
}

TEST(LineSplitter, DecodesWholeLinesSoCharactersMaySpanReads)
{
    LineSplitter splitter;
    const QByteArray text = QStringLiteral("東京").toUtf8();
    EXPECT_TRUE(splitter.feed(text.left(2)).isEmpty());
    EXPECT_EQ(splitter.feed(text.mid(2) + "\n"), QStringList{QStringLiteral("東京")});
    const QStringList broken = splitter.feed("Caf\xc3 \xff end\n");
    ASSERT_EQ(broken.size(), 1);
    EXPECT_TRUE(broken.front().startsWith("Caf"));
    EXPECT_TRUE(broken.front().endsWith(" end"));
    EXPECT_TRUE(broken.front().contains(QChar(0xFFFD)));
}

TEST(LineSplitter, UnfinishedLineLimit)
{
    {
        LineSplitter splitter;
        EXPECT_TRUE(splitter.feed(QByteArray(LineSplitter::limit, 'x')).isEmpty());
        EXPECT_EQ(splitter.feed("\n"), QStringList{QString(LineSplitter::limit, QLatin1Char('x'))});
    }
    {
        LineSplitter splitter;
        EXPECT_TRUE(splitter.feed(QByteArray(LineSplitter::limit + 1, 'x')).isEmpty());
        // The rest of the over-long line goes with it.
        EXPECT_TRUE(splitter.feed("TITLE|\"tail\"\n").isEmpty());
        EXPECT_EQ(splitter.feed("TITLE|\"after\"\n"), QStringList{"TITLE|\"after\""});
    }
    {
        // Grown across many reads, the run is dropped as soon as it passes the limit.
        LineSplitter splitter;
        for (int i = 0; i < 17; ++i) // 16 reads reach the limit exactly, the 17th passes it
            EXPECT_TRUE(splitter.feed(QByteArray(4096, 'y')).isEmpty());
        EXPECT_TRUE(splitter.feed("end of the run\n").isEmpty());
        EXPECT_EQ(splitter.feed("tail\nnext"), QStringList{"tail"});
        EXPECT_EQ(splitter.finish(), QStringLiteral("next"));
    }
}

// The same over-long line comes out the same whatever reads it arrives in: not at all.
TEST(LineSplitter, OverlongLineIsDroppedHoweverItArrives)
{
    const QByteArray line = "TITLE|\"" + QByteArray(70000 - 9, 'x') + "\"\n";
    const QByteArray output = "first\n" + line + "TITLE|\"next\"\n";
    const qsizetype cuts[] = {0, 6, 7, 100, 65509, 65536, 65543, 69999, 70006, 70007};
    for (const qsizetype cut : cuts) {
        for (const qsizetype piece : {qsizetype(1) << 30, qsizetype(4096)}) {
            SCOPED_TRACE(std::to_string(cut) + " / " + std::to_string(piece));
            LineSplitter splitter;
            QStringList lines;
            // The output cut once at `cut`, then each part read in pieces of `piece` bytes.
            for (const QByteArray& part : {output.left(cut), output.mid(cut)})
                for (qsizetype at = 0; at < part.size(); at += piece)
                    lines += splitter.feed(part.mid(at, piece));
            EXPECT_EQ(lines, (QStringList{QStringLiteral("first"), QStringLiteral("TITLE|\"next\"")}));
            EXPECT_FALSE(splitter.finish());
        }
    }
}

// The real yt-dlp transcripts of tests/fixtures, replayed with real files in place.
class Transcript : public ::testing::Test {
protected:
    std::vector<TransferEvent> replay(const QString& name, const QString& job, TransferOptions options,
                                      std::optional<QString>* problem = nullptr)
    {
        const QByteArray text =
            testsupport::readAll(QStringLiteral(OSTREL_FIXTURES_DIR "/yt-dlp/") + name);
        EXPECT_FALSE(text.isEmpty()) << name.toStdString();
        const QString work = QFileInfo(m_work.path()).canonicalFilePath();
        QDir().mkpath(work + "/dl/" + job);
        Collected collected;
        OutputParser parser(options, collected.send());
        parser.setDestination(work + "/dl/" + job);
        LineSplitter splitter;
        for (QString line : splitter.feed(text + "\n")) {
            line.replace(QStringLiteral("<WORK>"), work);
            if (line.startsWith("SAVED|")) {
                const QString path = *OutputParser::jsonString(line.mid(6));
                QDir().mkpath(QFileInfo(path).path());
                QFile file(path);
                EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("media");
            }
            parser.parse(line);
        }
        if (problem)
            *problem = parser.problem();
        return collected.events;
    }

    static QStringList texts(const std::vector<TransferEvent>& events, Kind kind)
    {
        QStringList list;
        for (const TransferEvent& event : events)
            if (event.kind == kind)
                list.append(event.text);
        return list;
    }

    testsupport::TempDir m_work;
};

TEST_F(Transcript, VideoJob)
{
    const auto events = replay("video_default.txt", "video_default", videoJob());
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.at(0).kind, Kind::title);
    EXPECT_EQ(events.at(0).text, QStringLiteral("Tëst “clip” | one: 東京 & <b>"));
    EXPECT_EQ(events.at(1).text, QStringLiteral("Loopback Channel"));
    EXPECT_EQ(events.at(2).kind, Kind::profile);
    EXPECT_EQ(events.at(2).text, QString());
    EXPECT_EQ(texts(events, Kind::progress).mid(0, 4),
              (QStringList{QStringLiteral("0.1%  ·  537.94KiB/s  ·  ETA 00:01"),
                           QStringLiteral("100.0%  ·  42.44MiB/s"), QStringLiteral("1.6%"),
                           QStringLiteral("100.0%  ·  3.83MiB/s")}));
    EXPECT_EQ(texts(events, Kind::progress).count(QStringLiteral("Finishing file…")), 8);
    ASSERT_EQ(texts(events, Kind::saved).size(), 1);
    EXPECT_TRUE(texts(events, Kind::saved).front().endsWith(
        QStringLiteral("/Tëst “clip” ｜ one： 東京 & ＜b＞ [watch] 720p.mp4")));
    EXPECT_EQ(events.back().kind, Kind::saved);
}

TEST_F(Transcript, AudioJob)
{
    TransferOptions options = videoJob();
    options.mp3 = true;
    const auto events = replay("audio_default.txt", "audio_default", options.forPlan());
    EXPECT_EQ(texts(events, Kind::progress).mid(0, 2),
              (QStringList{QStringLiteral("1.6%"), QStringLiteral("100.0%  ·  5.70MiB/s")}));
    ASSERT_EQ(texts(events, Kind::saved).size(), 1);
    EXPECT_TRUE(texts(events, Kind::saved).front().endsWith(QStringLiteral("[watch] audio.mp3")));
}

TEST_F(Transcript, PlaylistIntoASubfolder)
{
    TransferOptions options = videoJob();
    options.playlist = true;
    std::optional<QString> problem;
    const auto events =
        replay("playlist_subfolders_numbering.txt", "playlist_subfolders_numbering", options, &problem);
    EXPECT_EQ(texts(events, Kind::title), (QStringList{"Entry 01", "Entry 02"}));
    EXPECT_EQ(texts(events, Kind::artist), (QStringList{"", ""}));
    const QStringList saved = texts(events, Kind::saved);
    ASSERT_EQ(saved.size(), 2);
    EXPECT_TRUE(saved.at(0).endsWith("/Loopback List/001 - Entry 01 [vid00000001] 720p.mp4"));
    EXPECT_TRUE(saved.at(1).endsWith("/Loopback List/002 - Entry 02 [vid00000002] 720p.mp4"));
    EXPECT_FALSE(problem);
}

TEST_F(Transcript, FailedLink)
{
    std::optional<QString> problem;
    const auto events = replay("fail_404.txt", "fail_404", videoJob(), &problem);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(problem, QStringLiteral("[generic] missing: Unable to download webpage: HTTP Error 404: File not "
                                      "found (caused by <HTTPError 404: File not found>)"));
}
