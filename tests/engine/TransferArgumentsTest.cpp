/*
 * Pins down the exact yt-dlp command line that Transfer builds from a set of options, and which
 * option values it accepts. Helpers build options step by step, argumentsFor turns them into an
 * argument list without starting a job, and a table compares that list in three parts: a fixed
 * base, the arguments that depend on the options, and the separator with the link. Further tests
 * cover the retry count, links that look like options, and the file extension. The last one feeds
 * the values offered by OptionValues and the language list through Transfer::allowedOptions. Since
 * whole lists are compared, a change in order fails just like a change in content.
 */
#include "engine/Transfer.h"

#include "TransferTestSupport.h"
#include "library/OptionValues.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString jobLink = QStringLiteral("https://www.youtube.com/watch?v=abcdefghijk");
const QString ffmpeg = QStringLiteral("/opt/tools/ffmpeg");
const QString deno = QStringLiteral("/opt/tools/deno");
// The spaces are deliberate test data: the folder has to arrive as one argument, with no quoting
// added.
const QString folder = QStringLiteral("/home/someone/Videos/Ostrel Video Downloader");

QStringList base(const QString& retries = QStringLiteral("3"))
{
    // Order matters in places: --no-js-runtimes clears the enabled runtimes, so --js-runtimes has
    // to come after it to enable deno. Each --print starts with its own word and a bar, which
    // tells the output lines apart, and the j conversion writes JSON, so a line break within a
    // title stays escaped and cannot split the line. The list has 37 entries, with the retry count
    // at index 14; TableOfJobs relies on that length.
    return {
        "--ignore-config", "--no-plugin-dirs", "--no-remote-components", "--no-js-runtimes",
        "--js-runtimes", "deno:/opt/tools/deno", "--ffmpeg-location", "/opt/tools/ffmpeg",
        "--no-simulate", "--no-overwrites", "--continue", "--socket-timeout", "25", "--retries",
        retries, "--abort-on-unavailable-fragments", "--newline", "--no-colors", "--progress",
        "--progress-delta", "0.35", "--encoding", "utf-8", "--print",
        "before_dl:TITLE|%(title)j", "--print", "before_dl:ARTIST|%(channel,uploader|)j",
        "--print", "before_dl:PROFILE|%(channel_url,uploader_url|)j", "--progress-template",
        "download:PROGRESS|%(progress._percent_str)s|%(progress._speed_str)s|%(progress._eta_str)s",
        "--progress-template", "postprocess:PROCESS|%(progress.status)s", "--print",
        "after_move:SAVED|%(filepath)j", "-P", folder,
    };
}

QStringList argumentsFor(const TransferOptions& options, const QString& url = jobLink)
{
    // The Transfer is a temporary that is never started, and the tool paths are handed in directly
    // instead of being looked up in folders.
    return Transfer(url, options, {}).arguments(ffmpeg, deno);
}

TransferOptions video(qint64 quality = 1080)
{
    TransferOptions options;
    options.quality = quality;
    options.directory = folder;
    return options;
}

// Takes the options by value, edits a copy of their Tuning and stores it back through setTune, so
// the caller's object stays as it was. Without the setTune call the change would be lost with the
// local copy.
TransferOptions withTune(TransferOptions options, const std::function<void(Tuning&)>& change)
{
    Tuning tune = options.tune();
    change(tune);
    options.setTune(tune);
    return options;
}

TransferOptions audio()
{
    TransferOptions options = video();
    options.mp3 = true;
    // forPlan comes after mp3 is set, so it works on an audio job. Cases that tune the result of
    // audio() do so afterwards, and their changes do not pass through forPlan again.
    return options.forPlan();
}

struct Case {
    const char* name;
    TransferOptions options;
    QStringList after; // everything after the 37 base arguments, link excluded
};

// Builds the table for TableOfJobs. Each expected list is spelled out rather than computed from
// the options, so an error in the building rules cannot repeat itself in the expectation. Shared
// pieces are limited to the three constants below.
std::vector<Case> cases()
{
    // The B conversion limits by bytes, not characters, so a title in a script with several bytes
    // per letter is cut earlier. What follows the trailing space differs by case:
    // "%(height)sp.%(ext)s" gives a name such as "Title [id] 720p.mp4".
    const QString single = QStringLiteral("%(title).105B [%(id).38B] ");
    // Both options are expected together: the first prefers the single video where a link names a
    // video and a list, the second takes one item if the link still leads to a list.
    const QStringList one = {"--no-playlist", "--playlist-items", "1"};
    const QStringList classicSort = {"-S", "res,vcodec:h264,acodec:aac,fps"};

    std::vector<Case> list;
    // The question mark in height<=?1080 also admits formats whose height is unknown. The part
    // after the slash is the fallback, a single file with picture and sound, and it needs the
    // height limit again because filters do not carry over.
    list.push_back({"worked example", video(),
                    one + QStringList{"--embed-metadata", "-f", "bv*[height<=?1080]+ba/b[height<=?1080]",
                                      "--merge-output-format", "mp4", "--remux-video", "mp4"}
                        + classicSort + QStringList{"-o", single + "%(height)sp.%(ext)s"}});
    // Audio jobs have no container, remux or sort arguments, and their file name says "audio"
    // where a video has its height.
    list.push_back({"default audio", audio(),
                    one + QStringList{"--embed-metadata", "-f", "ba/b", "-x", "--audio-format", "mp3",
                                      "--audio-quality", "0", "-o", single + "audio.%(ext)s"}});
    // The language filter has to appear on both sides of the slash, or the fallback could pick
    // another language. A bitrate of 320 turns the quality from "0" into "320K", and format,
    // language and bitrate all show in the name.
    list.push_back({"flac audio with language and bitrate",
                    withTune(audio(),
                             [](Tuning& t) {
                                 t.audioFormat = "flac";
                                 t.language = "en";
                                 t.bitrate = 320;
                             }),
                    one + QStringList{"--embed-metadata", "-f", "ba[language^=en]/b[language^=en]", "-x",
                                      "--audio-format", "flac", "--audio-quality", "320K", "-o",
                                      single + "audio (FLAC) en 320k.%(ext)s"}});
    // A quality of 0 means no limit: the height filter disappears from both alternatives instead
    // of becoming height<=?0.
    list.push_back({"best video without filters", video(0),
                    one + QStringList{"--embed-metadata", "-f", "bv*+ba/b", "--merge-output-format", "mp4",
                                      "--remux-video", "mp4"}
                        + classicSort + QStringList{"-o", single + "%(height)sp.%(ext)s"}});
    // Every audio track is merged, so the language "de" shows up neither in the selection nor in
    // the name. mergeall yields several audio streams, which yt-dlp keeps only with
    // --audio-multistreams. The Auto container becomes MKV here although the device was not
    // changed.
    list.push_back({"extra tracks ignore the language",
                    withTune(video(),
                             [](Tuning& t) {
                                 t.extraTracks = true;
                                 t.container = "Auto";
                                 t.language = "de";
                             }),
                    one + QStringList{"--embed-metadata", "--audio-multistreams", "-f",
                                      "bv[height<=?1080]+mergeall[vcodec=none][acodec!=none]/b[height<=?1080]",
                                      "--merge-output-format", "mkv", "--remux-video", "mkv"}
                        + classicSort + QStringList{"-o", single + "%(height)sp multi (MKV).%(ext)s"}});

    // Subfolders are not switched on here yet appear in the expected path, so they are on by
    // default. The folder name falls back from the list's title to its id, then to the playlist
    // field and at last to the word "Playlist". Numbering pads to three digits, so item 1 starts
    // with "001 - ".
    TransferOptions playlist = withTune(video(720), [](Tuning& t) { t.numbering = true; });
    playlist.playlist = true;
    list.push_back({"playlist with subfolders and numbering", playlist,
                    QStringList{"--yes-playlist", "--embed-metadata", "-f", "bv*[height<=?720]+ba/b[height<=?720]",
                                "--merge-output-format", "mp4", "--remux-video", "mp4"}
                        + classicSort
                        + QStringList{"-o", "%(playlist_title,playlist_id,playlist|Playlist).110B/"
                                            "%(playlist_index)03d - "
                                            + single + "%(height)sp.%(ext)s"}});
    // Both settings are on, but the output path has neither a folder nor a number, because they
    // apply to playlist jobs only.
    list.push_back({"single job ignores subfolders and numbering",
                    withTune(video(720),
                             [](Tuning& t) {
                                 t.numbering = true;
                                 t.subfolders = true;
                             }),
                    one + QStringList{"--embed-metadata", "-f", "bv*[height<=?720]+ba/b[height<=?720]",
                                      "--merge-output-format", "mp4", "--remux-video", "mp4"}
                        + classicSort + QStringList{"-o", single + "%(height)sp.%(ext)s"}});
    // A rate of 4 becomes 500000. yt-dlp reads that as bytes per second, so the setting counts
    // megabits: 4 × 1,000,000 / 8. With metadata off, --embed-metadata is left out and nothing
    // takes its place.
    list.push_back({"rate limit and no metadata",
                    withTune(video(480),
                             [](Tuning& t) {
                                 t.rate = 4;
                                 t.metadata = false;
                             }),
                    one + QStringList{"--limit-rate", "500000", "-f", "bv*[height<=?480]+ba/b[height<=?480]",
                                      "--merge-output-format", "mp4", "--remux-video", "mp4"}
                        + classicSort + QStringList{"-o", single + "%(height)sp.%(ext)s"}});
    // The embed setting only has an effect once a subtitle language is chosen, so this list equals
    // that of a plain 360p job.
    list.push_back({"embed without subtitles adds nothing",
                    withTune(video(360), [](Tuning& t) { t.embed = true; }),
                    one + QStringList{"--embed-metadata", "-f", "bv*[height<=?360]+ba/b[height<=?360]",
                                      "--merge-output-format", "mp4", "--remux-video", "mp4"}
                        + classicSort + QStringList{"-o", single + "%(height)sp.%(ext)s"}});

    // The subtitles are still fetched and converted to SRT beside the audio file; only
    // --embed-subs is absent.
    TransferOptions subtitledAudio = withTune(audio(), [](Tuning& t) { t.embed = true; });
    subtitledAudio.subtitles = "en";
    list.push_back({"subtitles on an audio job are never embedded", subtitledAudio,
                    one + QStringList{"--embed-metadata", "-f", "ba/b", "-x", "--audio-format", "mp3",
                                      "--audio-quality", "0", "-o", single + "audio.%(ext)s",
                                      "--write-subs", "--write-auto-subs", "--sub-langs", "en",
                                      "--sub-format", "srt/vtt/best", "--convert-subs", "srt"}});

    // The counterpart of the case before: on a video job the same setting adds --embed-subs at the
    // end, and the name gains "cc-ur".
    TransferOptions subtitledVideo = withTune(video(144), [](Tuning& t) { t.embed = true; });
    subtitledVideo.subtitles = "ur";
    list.push_back({"embedded subtitles on a video job", subtitledVideo,
                    one + QStringList{"--embed-metadata", "-f", "bv*[height<=?144]+ba/b[height<=?144]",
                                      "--merge-output-format", "mp4", "--remux-video", "mp4"}
                        + classicSort
                        + QStringList{"-o", single + "%(height)sp cc-ur.%(ext)s", "--write-subs",
                                      "--write-auto-subs", "--sub-langs", "ur", "--sub-format",
                                      "srt/vtt/best", "--convert-subs", "srt", "--embed-subs"}});
    // With a language, the first alternative uses bv instead of bv*: bv takes video-only formats,
    // so the sound can come only from the filtered audio part. The fallback is one file and must
    // therefore meet all the conditions itself, language included. Codec, frame rate and language
    // appear in the name, while the 3D choice does not.
    list.push_back({"every video filter with a language",
                    withTune(video(720),
                             [](Tuning& t) {
                                 t.codec = "H.264";
                                 t.fps = 60;
                                 t.spatial = "3D";
                                 t.modern = true;
                                 t.language = "ja";
                             }),
                    one + QStringList{"--embed-metadata", "-f",
                                      "bv[height<=?720][fps<=?60][vcodec^=avc][format_note*=3D]+ba[language^=ja]"
                                      "/b[height<=?720][fps<=?60][vcodec^=avc][format_note*=3D][language^=ja]",
                                      "--merge-output-format", "mp4", "--remux-video", "mp4", "-S",
                                      "res,fps,vcodec,acodec", "-o",
                                      single + "%(height)sp ja H.264 60fps.%(ext)s"}});
    // Only the device is set, not modern, and the sort order still changes to the modern one. The
    // menu texts are translated for the filter: "360°" becomes 360 and "AV1" becomes av01.
    list.push_back({"Linux picks MKV and the modern order under Auto",
                    withTune(video(2160),
                             [](Tuning& t) {
                                 t.device = "Linux";
                                 t.container = "Auto";
                                 t.spatial = "360°";
                                 t.codec = "AV1";
                             }),
                    one + QStringList{"--embed-metadata", "-f",
                                      "bv*[height<=?2160][vcodec^=av01][format_note*=360]+ba/b[height<=?2160]"
                                      "[vcodec^=av01][format_note*=360]",
                                      "--merge-output-format", "mkv", "--remux-video", "mkv", "-S",
                                      "res,fps,vcodec,acodec", "-o",
                                      single + "%(height)sp AV1 (MKV).%(ext)s"}});
    return list;
}

} // namespace

TEST(TransferArguments, TableOfJobs)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const QStringList list = argumentsFor(c.options);
        const QString retries = QString::number(c.options.tune().retries);
        // Fatal, because the slices and the index from the end below need a list longer than the
        // base.
        ASSERT_GT(list.size(), 37);
        EXPECT_EQ(list.mid(0, 37), base(retries));
        // The 39 is the 37 base arguments plus the separator and the link. For "default audio" the
        // list has 52 entries, so 52 - 39 = 13 are compared with c.after.
        EXPECT_EQ(list.mid(37, list.size() - 39), c.after);
        EXPECT_EQ(list.at(list.size() - 2), "--");
        EXPECT_EQ(list.last(), jobLink);
    }
}

TEST(TransferArguments, RetriesReplaceOnlyTheirValue)
{
    // Includes 0, which has to be written out as "0" rather than taken for an unset value.
    for (const qint64 retries : {0, 1, 10}) {
        const QStringList list =
            argumentsFor(withTune(video(), [&](Tuning& t) { t.retries = retries; }));
        EXPECT_EQ(list.mid(0, 37), base(QString::number(retries)));
        // One occurrence only, so the chosen count replaces the default and is not added as a
        // second --retries.
        EXPECT_EQ(list.count("--retries"), 1);
    }
}

TEST(TransferArguments, LinkIsNeverReadAsAnOption)
{
    // Whatever the link looks like it stays one argument, after the end of the options.
    const QString odd = QStringLiteral("--exec=rm -rf ~ https://www.youtube.com/watch?v=x");
    const QStringList list = argumentsFor(video(), odd);
    EXPECT_EQ(list.at(list.size() - 2), "--");
    EXPECT_EQ(list.last(), odd);
    // count compares whole arguments, so the odd link, which merely begins with two dashes, does
    // not add to it.
    EXPECT_EQ(list.count("--"), 1);
}

TEST(TransferArguments, ExtensionFollowsFormatAndContainer)
{
    struct Row {
        bool mp3;
        const char* container;
        const char* device;
        bool extraTracks;
        const char* audioFormat;
        const char* ext;
    };
    // The rows show what takes precedence. An audio job uses its audio format and ignores the
    // container. A named container wins over device and extra tracks, as in the MP4 row with
    // Linux. Auto gives MKV for Linux or for extra tracks, and MP4 otherwise.
    const Row rows[] = {
        {true, "MKV", "Linux", true, "opus", "opus"}, {false, "MP4", "Linux", true, "mp3", "mp4"},
        {false, "MKV", "Mac OS", false, "mp3", "mkv"}, {false, "Auto", "Mac OS", false, "mp3", "mp4"},
        {false, "Auto", "Linux", false, "mp3", "mkv"}, {false, "Auto", "iOS", true, "mp3", "mkv"},
    };
    for (const Row& row : rows) {
        TransferOptions options = withTune(video(), [&](Tuning& t) {
            t.container = row.container;
            t.device = row.device;
            t.extraTracks = row.extraTracks;
            t.audioFormat = row.audioFormat;
        });
        options.mp3 = row.mp3;
        // ext() is asked before forPlan and the argument list is built after it, so the two have
        // to agree across that step.
        EXPECT_EQ(options.ext(), row.ext) << row.container << " " << row.device;
        const QStringList list = argumentsFor(options.forPlan());
        const QString option = row.mp3 ? "--audio-format" : "--merge-output-format";
        // The entry after the option is its value. If the option were absent, indexOf would give
        // -1 and the first argument would be compared, which fails the check without reading out
        // of range.
        EXPECT_EQ(list.at(list.indexOf(option) + 1), row.ext);
    }
}

// The menus offer the values of OptionValues; a job with any one of them must start, or every
// job using that menu entry would fail.
TEST(TransferOptionsCheck, EveryOfferedValuePasses)
{
    TransferOptions plain;
    plain.directory = QStringLiteral("/tmp/saved");
    // The starting point has to pass on its own, or the failures below would say nothing about the
    // value under test.
    EXPECT_TRUE(Transfer::allowedOptions(plain));
    // Changes one Tuning field, named by a pointer to member, on a copy of the plain options. Each
    // value is thus tested alone, with the defaults in the other fields, and the same helper
    // serves numbers and texts.
    const auto with = [&](auto Tuning::*field, const auto& value) {
        TransferOptions o = plain;
        Tuning t = o.tune();
        t.*field = value;
        o.setTune(t);
        return o;
    };
    for (const qint64 value : OptionValues::qualities()) {
        TransferOptions o = plain;
        o.quality = value;
        EXPECT_TRUE(Transfer::allowedOptions(o)) << "quality " << value;
    }
    // Pairs each field with the address of its list. Mixing up a pair would test the values of one
    // menu against the rules of another field.
    const std::pair<qint64 Tuning::*, const QList<qint64>*> numbers[] = {
        {&Tuning::fps, &OptionValues::frameRates()}, {&Tuning::bitrate, &OptionValues::bitrates()},
        {&Tuning::rate, &OptionValues::rates()},     {&Tuning::retries, &OptionValues::retries()},
    };
    for (const auto& [field, values] : numbers)
        for (const qint64 value : *values)
            EXPECT_TRUE(Transfer::allowedOptions(with(field, value))) << value;
    const std::pair<QString Tuning::*, const QStringList*> texts[] = {
        {&Tuning::container, &OptionValues::containers()}, {&Tuning::audioFormat, &OptionValues::audioFormats()},
        {&Tuning::codec, &OptionValues::codecs()},         {&Tuning::device, &OptionValues::devices()},
        {&Tuning::spatial, &OptionValues::spatials()},
    };
    for (const auto& [field, values] : texts)
        for (const QString& value : *values)
            EXPECT_TRUE(Transfer::allowedOptions(with(field, value))) << value.toStdString();
    // Covers the empty first entry as well, and uses every code both as audio language and as
    // subtitle language.
    for (const QString& code : Transfer::languages()) {
        TransferOptions o = with(&Tuning::language, code);
        o.subtitles = code;
        EXPECT_TRUE(Transfer::allowedOptions(o)) << code.toStdString();
    }
}
