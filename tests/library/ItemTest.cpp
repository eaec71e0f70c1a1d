/*
 * Checks what an Item works out from its own fields: the key that identifies its transfer, whether
 * it is a channel or audio, its format label, its metadata line and the library tabs it belongs
 * to. No library, file or network is involved, and the paths in the tables need not exist. Each
 * test walks a table of cases, builds a new item for each row and compares one or more results.
 * The rules build on each other: the tabs follow isAudio() and isChannel(), so a change to either
 * can show in several tables.
 */
#include "library/Item.h"
#include "library/LibraryTab.h"
#include "support/TestSupport.h"

#include <array>
#include <gtest/gtest.h>

namespace {

// Leaves all but the id and link at their defaults, which some tables rely on: the expected
// "≤1080p" in the metadata test is the default quality.
Item itemWithLink(const QString& link)
{
    Item item;
    item.id = QUuid::createUuid();
    item.link = link;
    return item;
}

// Eleven characters, the length the key test accepts for a YouTube id; the tables there try ten
// and twelve as well.
const QString id11 = QStringLiteral("dQw4w9WgXcQ");

} // namespace

// Links to the same video must give the same key, and anything not recognised keeps its own text
// as the key. Hosts compare without regard to case, but paths and the parameter name v do not. Ids
// are checked after decoding: "d%51w4w9WgXcQ" becomes the plain id because %51 is Q, while a final
// %21 becomes an exclamation mark and is refused although the length is right. Of two v parameters
// the first counts.
TEST(ItemTransferKey, YouTubeFormsShareOneKey)
{
    struct Case {
        const char* link;
        const char* key; // nullptr: the link itself
    };
    const Case cases[] = {
        // Short links.
        {"https://youtu.be/dQw4w9WgXcQ", "youtube:dQw4w9WgXcQ"},
        {"https://youtu.be/dQw4w9WgXcQ?t=42", "youtube:dQw4w9WgXcQ"},
        {"https://www.youtu.be/dQw4w9WgXcQ/", "youtube:dQw4w9WgXcQ"},
        {"https://YOUTU.BE/dQw4w9WgXcQ", "youtube:dQw4w9WgXcQ"},
        {"https://youtu.be/dQw4w9WgXcQ/extra", nullptr},
        {"https://youtu.be/", nullptr},
        {"https://youtu.be/dQw4w9WgXc", nullptr},
        {"https://notyoutu.be/dQw4w9WgXcQ", nullptr},
        // Watch pages.
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", "youtube:dQw4w9WgXcQ"},
        {"https://youtube.com/watch?list=PL1&v=dQw4w9WgXcQ&t=1", "youtube:dQw4w9WgXcQ"},
        {"https://m.youtube.com/watch?v=dQw4w9WgXcQ", "youtube:dQw4w9WgXcQ"},
        {"https://music.youtube.com/watch?v=dQw4w9WgXcQ", "youtube:dQw4w9WgXcQ"},
        {"https://WWW.YouTube.com/watch?v=dQw4w9WgXcQ", "youtube:dQw4w9WgXcQ"},
        {"https://www.youtube.com//watch/?v=dQw4w9WgXcQ", "youtube:dQw4w9WgXcQ"},
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&v=aaaaaaaaaaa", "youtube:dQw4w9WgXcQ"},
        {"https://www.youtube.com/watch?v=d%51w4w9WgXcQ", "youtube:dQw4w9WgXcQ"},
        {"https://www.youtube.com/watch?v=dQw4w9WgXc", nullptr},
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQQ", nullptr},
        {"https://www.youtube.com/watch?v=dQw4w9WgXc%21", nullptr},
        {"https://www.youtube.com/watch?v=", nullptr},
        {"https://www.youtube.com/watch?v", nullptr},
        {"https://www.youtube.com/watch?V=dQw4w9WgXcQ", nullptr},
        {"https://www.youtube.com/watch", nullptr},
        {"https://www.youtube.com/watch?", nullptr},
        {"https://www.youtube.com/Watch?v=dQw4w9WgXcQ", nullptr},
        {"https://www.youtube.com/watch/x?v=dQw4w9WgXcQ", nullptr},
        // Two-piece paths.
        {"https://www.youtube.com/shorts/dQw4w9WgXcQ", "youtube:dQw4w9WgXcQ"},
        {"https://www.youtube.com/embed/dQw4w9WgXcQ", "youtube:dQw4w9WgXcQ"},
        {"https://www.youtube.com/live/dQw4w9WgXcQ?feature=share", "youtube:dQw4w9WgXcQ"},
        {"https://www.youtube.com/v/dQw4w9WgXcQ", "youtube:dQw4w9WgXcQ"},
        {"https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ", "youtube:dQw4w9WgXcQ"},
        {"https://youtube-nocookie.com/watch?v=dQw4w9WgXcQ", "youtube:dQw4w9WgXcQ"},
        {"https://www.youtube.com/shorts/dQw4w9WgXcQ/more", nullptr},
        {"https://www.youtube.com/Shorts/dQw4w9WgXcQ", nullptr},
        {"https://www.youtube.com/clip/dQw4w9WgXcQ", nullptr},
        {"https://www.youtube.com/@channel", nullptr},
        {"https://www.youtube.com/dQw4w9WgXcQ", nullptr},
        // Other hosts and unparsable text.
        {"https://vimeo.com/dQw4w9WgXcQ", nullptr},
        {"https://www.youtube.com.evil.example/watch?v=dQw4w9WgXcQ", nullptr},
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ#a#b", nullptr},
        {"not a link", nullptr},
        {"youtu.be/dQw4w9WgXcQ", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const QString link = QString::fromUtf8(c.link);
        // A null key in the table means the link comes back unchanged, including text that is no
        // link and the empty string.
        const QString expected = c.key ? QString::fromUtf8(c.key) : link;
        EXPECT_EQ(itemWithLink(link).transferKey(), expected) << c.link;
    }
}

// Two ways to be a channel, both needing the playlist option: a YouTube path such as
// /channel/UC123 or /@someone, or a link equal to the item's own profile. A bare /channel with no
// name after it does not count. The last row has equal link and profile but a space in them, so
// being equal is not enough when the link does not parse.
TEST(ItemIsChannel, OnlyPlaylistJobsWithAChannelPathOrTheirOwnProfile)
{
    struct Case {
        const char* link;
        bool playlist;
        const char* profile;
        bool channel;
    };
    const Case cases[] = {
        {"https://www.youtube.com/channel/UC123", true, nullptr, true},
        {"https://www.youtube.com/@someone", true, nullptr, true},
        {"https://www.youtube.com/@someone/videos", true, nullptr, true},
        {"https://www.youtube.com/user/someone", true, nullptr, true},
        {"https://www.youtube.com/c/someone", true, nullptr, true},
        {"https://www.youtube.com/CHANNEL/UC123", true, nullptr, true},
        {"https://www.youtube.com/channel/UC123", false, nullptr, false},
        {"https://www.youtube.com/channel", true, nullptr, false},
        {"https://www.youtube.com/playlist?list=PL1", true, nullptr, false},
        {"https://vimeo.com/someone", true, "https://vimeo.com/someone", true},
        {"https://vimeo.com/someone", true, "https://vimeo.com/other", false},
        {"https://vimeo.com/someone", false, "https://vimeo.com/someone", false},
        {"https://vimeo.com/some one", true, "https://vimeo.com/some one", false},
    };
    for (const Case& c : cases) {
        Item item = itemWithLink(QString::fromUtf8(c.link));
        item.options.playlist = c.playlist;
        // Without a profile in the table the field stays unset rather than becoming an empty
        // string.
        if (c.profile)
            item.profile = QString::fromUtf8(c.profile);
        EXPECT_EQ(item.isChannel(), c.channel) << c.link;
    }
}

// Once there is a file, its extension alone decides and the mp3 option is ignored; the option
// counts only while there is none. A file with no usable extension is video, even for an mp3 job.
TEST(ItemIsAudio, LastFileDecidesOverTheJobKind)
{
    struct Case {
        const char* lastFile; // nullptr: none
        bool mp3;
        bool audio;
    };
    // The odd paths pin down what an extension is: "/m/.mp3" is a hidden file without one,
    // "/m.mp3/clip" has its dot in the folder, and "clip.tar.mp3" is judged by the last part only.
    // Case does not matter, as MP3 and Opus show.
    const Case cases[] = {
        {nullptr, true, true},
        {nullptr, false, false},
        {"/m/a.mp3", false, true},
        {"/m/a.MP3", false, true},
        {"/m/a.m4a", false, true},
        {"/m/a.flac", false, true},
        {"/m/a.wav", false, true},
        {"/m/a.Opus", false, true},
        {"/m/a.mp4", true, false},
        {"/m/a.webm", true, false},
        {"/m/no-extension", true, false},
        {"/m/ends-with-dot.", true, false},
        {"/m/.mp3", true, false},
        {"/m.mp3/clip", true, false},
        {"/m/clip.tar.mp3", false, true},
    };
    for (const Case& c : cases) {
        Item item = itemWithLink(QStringLiteral("https://youtu.be/") + id11);
        item.options.mp3 = c.mp3;
        if (c.lastFile)
            item.lastFile = QString::fromUtf8(c.lastFile);
        SCOPED_TRACE(c.lastFile ? c.lastFile : "no file");
        EXPECT_EQ(item.isAudio(), c.audio);
        // The audio and video tabs must split the items between them, so each item here matches
        // exactly one of the two.
        EXPECT_EQ(match(LibraryTab::audio, item), c.audio);
        EXPECT_EQ(match(LibraryTab::video, item), !c.audio);
    }
}

// Video labels give the container and the height limit, where quality 0 reads as Best. Audio
// labels give the format and the bitrate and ignore quality: the last row asks for 1080 and still
// reads "320 kbps".
TEST(ItemFormat, ExtensionAndQualityLabel)
{
    struct Case {
        bool mp3;
        qint64 quality;
        std::optional<Tuning> tuning;
        const char* label;
    };
    Tuning mkv;
    mkv.container = QStringLiteral("MKV");
    Tuning flac320;
    flac320.audioFormat = QStringLiteral("flac");
    flac320.bitrate = 320;
    // The Auto container is resolved through the device, so Linux gives MKV here; without tuning
    // the label says MP4.
    Tuning autoLinux;
    autoLinux.container = QStringLiteral("Auto");
    autoLinux.device = QStringLiteral("Linux");
    const Case cases[] = {
        {false, 1080, std::nullopt, "MP4 · ≤1080p"},
        {false, 0, std::nullopt, "MP4 · Best"},
        {false, 2160, mkv, "MKV · ≤2160p"},
        {false, 720, autoLinux, "MKV · ≤720p"},
        {true, 0, std::nullopt, "MP3 · High"},
        {true, 1080, flac320, "FLAC · 320 kbps"},
    };
    for (const Case& c : cases) {
        Item item = itemWithLink(QStringLiteral("https://youtu.be/") + id11);
        item.options.mp3 = c.mp3;
        item.options.quality = c.quality;
        item.options.tuning = c.tuning;
        EXPECT_EQ(item.format(), QString::fromUtf8(c.label));
    }
}

// The parts are joined by a dot with two spaces on each side, while the dots inside a format or a
// summary have one. Both spacings are part of the expected text.
TEST(ItemMetadata, PartsInOrder)
{
    Item base = itemWithLink(QStringLiteral("https://youtu.be/") + id11);

    struct Case {
        const char* why;
        std::function<void(Item&)> edit;
        const char* line;
    };
    const Case cases[] = {
        {"new job shows the format", [](Item&) {}, "MP4 · ≤1080p"},
        {"three files, facts and artist",
         [](Item& i) {
             i.count = 3;
             i.lastFile = QStringLiteral("/m/a.mp4");
             // Known facts take the place of the format part, so MP4 appears once, from the
             // summary, and not a second time from the extension.
             i.facts = MediaFacts{QStringLiteral("3:12 · 40 MB · MP4 · 1080p60")};
             i.artist = QStringLiteral("Someone");
         },
         "3 files · Last file  ·  3:12 · 40 MB · MP4 · 1080p60  ·  Someone"},
        {"three files without facts or file",
         [](Item& i) { i.count = 3; },
         "3 files · Last file  ·  MP4 · ≤1080p"},
        {"one file shows no count",
         [](Item& i) {
             // The count is shown only above one. With a file but no facts the part is just the
             // extension in capitals, not the job's format label.
             i.count = 1;
             i.lastFile = QStringLiteral("/m/a.webm");
         },
         "WEBM"},
        {"a file without extension leaves an empty part",
         [](Item& i) {
             // The format part is empty here but still joined, so the line begins with the
             // separator.
             i.lastFile = QStringLiteral("/m/clip");
             i.artist = QStringLiteral("Someone");
         },
         "  ·  Someone"},
        {"empty artist is left out",
         [](Item& i) { i.artist = QString(); },
         "MP4 · ≤1080p"},
        {"processed item starts with its tool",
         [](Item& i) {
             // The tool comes before the other parts, and the extension part is FLAC although the
             // item's options still describe an MP4 job.
             i.tool = QStringLiteral("Remove Vocals");
             i.count = 1;
             i.lastFile = QStringLiteral("/m/a (Remove Vocals).flac");
             i.artist = QStringLiteral("Someone");
         },
         "Remove Vocals  ·  FLAC  ·  Someone"},
    };
    for (const Case& c : cases) {
        // Each case edits its own copy, so no field set by one row leaks into the next.
        Item item = base;
        c.edit(item);
        EXPECT_EQ(item.metadata(), QString::fromUtf8(c.line)) << c.why;
    }
}

// An item can be in several tabs at once. In this table each item is in the first tab and in
// exactly one of video and audio; the other tabs are added on top of that.
TEST(LibraryTabMatch, EveryTab)
{
    const QString video = QStringLiteral("https://youtu.be/") + id11;
    const QString channel = QStringLiteral("https://www.youtube.com/@someone");
    const QString playlist = QStringLiteral("https://www.youtube.com/playlist?list=PL1");

    struct Case {
        const char* why;
        std::function<void(Item&)> edit;
        // all, video, audio, playlists, channels, subscriptions, processed
        std::array<bool, 7> tabs;
    };
    // A channel job has the playlist option set but goes under channels and not under playlists.
    // The same link without that option is in neither, as isChannel() needs the option.
    const Case cases[] = {
        {"video job", [&](Item& i) { i.link = video; }, {1, 1, 0, 0, 0, 0, 0}},
        {"audio job", [&](Item& i) { i.link = video; i.options.mp3 = true; }, {1, 0, 1, 0, 0, 0, 0}},
        {"playlist job",
         [&](Item& i) {
             i.link = playlist;
             i.options.playlist = true;
         },
         {1, 1, 0, 1, 0, 0, 0}},
        {"channel job",
         [&](Item& i) {
             i.link = channel;
             i.options.playlist = true;
         },
         {1, 1, 0, 0, 1, 0, 0}},
        {"channel link without playlist",
         [&](Item& i) { i.link = channel; },
         {1, 1, 0, 0, 0, 0, 0}},
        {"subscribed audio channel job",
         [&](Item& i) {
             // The fullest case: all, audio, channels and subscriptions together. Subscribing does
             // not take the job out of the channels tab.
             i.link = channel;
             i.options.playlist = true;
             i.options.mp3 = true;
             i.subscribed = true;
         },
         {1, 0, 1, 0, 1, 1, 0}},
        {"queued by the user", [&](Item& i) { i.link = video; i.subscribed = false; }, {1, 1, 0, 0, 0, 0, 0}},
        {"processed",
         [&](Item& i) {
             // The tool puts the item under processed, and the .flac file makes it audio although
             // the mp3 option is off.
             i.link = video;
             i.tool = QStringLiteral("Extract Voice");
             i.lastFile = QStringLiteral("/m/a.flac");
         },
         {1, 0, 1, 0, 0, 0, 1}},
        {"saved file without extension is video",
         [&](Item& i) {
             // The file decides over the mp3 option here too, so the item moves from audio to
             // video once such a file is known.
             i.link = video;
             i.options.mp3 = true;
             i.lastFile = QStringLiteral("/m/clip");
         },
         {1, 1, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Item item = itemWithLink(QString());
        c.edit(item);
        const QList<LibraryTab>& tabs = allLibraryTabs();
        // The order of the tabs must match the columns of the table. A tab added or removed stops
        // the test here, before the loop could read the wrong column or go past the end of the
        // list.
        ASSERT_EQ(tabs.size(), 7);
        for (int index = 0; index < 7; ++index)
            EXPECT_EQ(match(tabs.at(index), item), c.tabs.at(index))
                << c.why << ", tab " << toString(tabs.at(index)).toStdString();
    }
}
