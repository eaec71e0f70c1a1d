/*
 * Builds the argument list that a job, and the check for an outdated yt-dlp, hand to the child.
 * Common options come first, then an audio or a video branch, then subtitles, and the link last.
 * Each branch derives the format selector and the output name from the same settings, so a new
 * setting that changes the media usually belongs in both. Nothing is validated here: perform()
 * runs allowedOptions first, because several values are pasted into selectors and name templates
 * as they are.
 */
#include "Transfer.h"

#include "TransferPrivate.h"
#include "platform/YtDlp.h"

namespace {

// The prefix is compared with the start of yt-dlp's vcodec field, where H.264 appears as, for
// example, "avc1.640028". "Auto" and unknown names give an empty text, which means no codec
// filter.
QString codecPrefix(const QString& codec)
{
    if (codec == QLatin1String("H.264"))
        return QStringLiteral("avc");
    if (codec == QLatin1String("AV1"))
        return QStringLiteral("av01");
    if (codec == QLatin1String("VP9"))
        return QStringLiteral("vp9");
    if (codec == QLatin1String("HEVC"))
        return QStringLiteral("hev");
    return {};
}

} // namespace

QStringList Transfer::arguments(const QString& ffmpeg, const QString& deno) const
{
    const TransferOptions& options = d->options;
    const Tuning tune = options.tune();
    const QString ext = options.ext();

    // Every element is one argument of the child; nothing goes through a shell. The print
    // and progress templates are what the output parser reads back.
    QStringList list = platform::ytdlp::safetyOptions();
    // --print by itself makes yt-dlp simulate and go quiet, so --no-simulate and --progress turn
    // the download and its progress lines back on. --newline puts each progress update on its own
    // line, as a reader of lines needs. The "j" conversions print JSON, which escapes line breaks,
    // so a title cannot spread over two lines.
    list << QStringList{
        QStringLiteral("--js-runtimes"),
        QStringLiteral("deno:") + deno,
        QStringLiteral("--ffmpeg-location"),
        ffmpeg,
        QStringLiteral("--no-simulate"),
        QStringLiteral("--no-overwrites"),
        QStringLiteral("--continue"),
        QStringLiteral("--socket-timeout"),
        QStringLiteral("25"),
        QStringLiteral("--retries"),
        QString::number(tune.retries),
        QStringLiteral("--abort-on-unavailable-fragments"),
        QStringLiteral("--newline"),
        QStringLiteral("--no-colors"),
        QStringLiteral("--progress"),
        QStringLiteral("--progress-delta"),
        QStringLiteral("0.35"),
        QStringLiteral("--encoding"),
        QStringLiteral("utf-8"),
        QStringLiteral("--print"),
        QStringLiteral("before_dl:TITLE|%(title)j"),
        QStringLiteral("--print"),
        QStringLiteral("before_dl:ARTIST|%(channel,uploader|)j"),
        QStringLiteral("--print"),
        QStringLiteral("before_dl:PROFILE|%(channel_url,uploader_url|)j"),
        QStringLiteral("--progress-template"),
        QStringLiteral("download:PROGRESS|%(progress._percent_str)s|%(progress._speed_str)s|"
                       "%(progress._eta_str)s"),
        QStringLiteral("--progress-template"),
        QStringLiteral("postprocess:PROCESS|%(progress.status)s"),
        QStringLiteral("--print"),
        QStringLiteral("after_move:SAVED|%(filepath)j"),
        QStringLiteral("-P"),
        options.directory,
    };

    // --no-playlist only decides links that name both a video and a playlist. For a link to a
    // playlist alone, --playlist-items 1 limits the job to the first entry.
    if (options.playlist)
        list << QStringLiteral("--yes-playlist");
    else
        list << QStringLiteral("--no-playlist") << QStringLiteral("--playlist-items")
             << QStringLiteral("1");

    // yt-dlp counts bytes per second: a rate of 8 becomes 1000000, which is 8 megabits per second.
    // Zero means no limit.
    if (tune.rate > 0)
        list << QStringLiteral("--limit-rate") << QString::number(tune.rate * 125000);

    if (tune.metadata)
        list << QStringLiteral("--embed-metadata");

    // The "B" limits count bytes, not characters, so long titles in multi-byte scripts still fit a
    // file name. The slash after the playlist title makes it a subfolder, and index 7 is written
    // as "007 - ".
    QString stem;
    if (options.playlist) {
        if (tune.subfolders)
            stem += QStringLiteral("%(playlist_title,playlist_id,playlist|Playlist).110B/");
        if (tune.numbering)
            stem += QStringLiteral("%(playlist_index)03d - ");
    }
    stem += QStringLiteral("%(title).105B [%(id).38B] ");

    // "^=" matches the start, so "de" also accepts "de-DE".
    const QString& language = tune.language;
    const QString languageFilter =
        language.isEmpty() ? QString() : QStringLiteral("[language^=") + language + QLatin1Char(']');
    const QString languageSuffix = language.isEmpty() ? QString() : QLatin1Char(' ') + language;

    if (options.mp3) {
        // The fallback after the slash carries the language filter too, so a missing language
        // fails the job instead of saving another one.
        const QString selector = language.isEmpty()
            ? QStringLiteral("ba/b")
            : QStringLiteral("ba") + languageFilter + QStringLiteral("/b") + languageFilter;
        // For --audio-quality, "0" is the best variable bitrate, while "192K" asks for that
        // bitrate.
        const QString quality =
            tune.bitrate != 0 ? QString::number(tune.bitrate) + QLatin1Char('K') : QStringLiteral("0");
        // The choices go into the name because --no-overwrites keeps an existing file: without
        // them a second download with other settings would meet the first one's name. An m4a in
        // "de" at 192 is labelled "audio (M4A) de 192k".
        QString label = QStringLiteral("audio");
        if (ext != QLatin1String("mp3"))
            label += QStringLiteral(" (") + ext.toUpper() + QLatin1Char(')');
        label += languageSuffix;
        if (tune.bitrate != 0)
            label += QLatin1Char(' ') + QString::number(tune.bitrate) + QLatin1Char('k');
        list << QStringLiteral("-f") << selector << QStringLiteral("-x")
             << QStringLiteral("--audio-format") << ext << QStringLiteral("--audio-quality")
             << quality << QStringLiteral("-o") << stem + label + QStringLiteral(".%(ext)s");
    } else {
        // The filters add up. Quality 1080, 30 fps and AV1 give
        // "[height<=?1080][fps<=?30][vcodec^=av01]". The codec filter has no "?", so formats with
        // an unknown codec are dropped.
        QString filters;
        // "<=?" keeps formats that report no height: the cap means "at most", and a source
        // without heights would otherwise have nothing left to download.
        if (options.quality != 0)
            filters += QStringLiteral("[height<=?") + QString::number(options.quality) + QLatin1Char(']');
        if (tune.fps > 0)
            filters += QStringLiteral("[fps<=?") + QString::number(tune.fps) + QLatin1Char(']');
        const QString prefix = codecPrefix(tune.codec);
        if (!prefix.isEmpty())
            filters += QStringLiteral("[vcodec^=") + prefix + QLatin1Char(']');
        if (tune.spatial == QLatin1String("3D"))
            filters += QStringLiteral("[format_note*=3D]");
        else if (tune.spatial == QStringLiteral("360°"))
            filters += QStringLiteral("[format_note*=360]");

        QString selector;
        // Extra tracks take precedence over a chosen language, since they merge every audio-only
        // format. Without --audio-multistreams yt-dlp would keep just one of them.
        if (tune.extraTracks) {
            selector = QStringLiteral("bv") + filters
                + QStringLiteral("+mergeall[vcodec=none][acodec!=none]/b") + filters;
            list << QStringLiteral("--audio-multistreams");
        } else if (!language.isEmpty()) {
            // "bv" is video without sound, so the audio comes from the language-filtered part. The
            // default below uses "bv*", which may pick a format that already has sound.
            selector = QStringLiteral("bv") + filters + QStringLiteral("+ba") + languageFilter
                + QStringLiteral("/b") + filters + languageFilter;
        } else {
            selector = QStringLiteral("bv*") + filters + QStringLiteral("+ba/b") + filters;
        }

        const bool modernOrder = tune.modern || tune.device == QLatin1String("Linux");
        // Resolution is compared first in both orders, so codec preferences decide only between
        // formats of equal resolution. The second order puts H.264 and AAC ahead of frame rate.
        const QString sort = modernOrder ? QStringLiteral("res,fps,vcodec,acodec")
                                         : QStringLiteral("res,vcodec:h264,acodec:aac,fps");

        // Follows the height in the name: language "de", AV1, 30 fps and embedded "en" subtitles
        // give "1080p de AV1 30fps cc-en" for a 1080 line source.
        QString tail = tune.extraTracks ? QStringLiteral(" multi") : languageSuffix;
        if (tune.codec != QLatin1String("Auto"))
            tail += QLatin1Char(' ') + tune.codec;
        if (tune.fps != 0)
            tail += QLatin1Char(' ') + QString::number(tune.fps) + QStringLiteral("fps");
        if (tune.embed && !options.subtitles.isEmpty())
            tail += QStringLiteral(" cc-") + options.subtitles;

        QString output = stem + QStringLiteral("%(height)sp") + tail;
        if (ext == QLatin1String("mkv"))
            output += QStringLiteral(" (MKV)");
        output += QStringLiteral(".%(ext)s");

        // --merge-output-format applies when separate video and audio are joined, --remux-video
        // when a single file was downloaded; together they give the chosen container either way.
        list << QStringLiteral("-f") << selector << QStringLiteral("--merge-output-format") << ext
             << QStringLiteral("--remux-video") << ext << QStringLiteral("-S") << sort
             << QStringLiteral("-o") << output;
    }

    // Subtitles are also written for audio jobs, as separate files; embedding is for video.
    if (!options.subtitles.isEmpty()) {
        list << QStringLiteral("--write-subs") << QStringLiteral("--write-auto-subs")
             << QStringLiteral("--sub-langs") << options.subtitles << QStringLiteral("--sub-format")
             << QStringLiteral("srt/vtt/best") << QStringLiteral("--convert-subs")
             << QStringLiteral("srt");
        if (tune.embed && !options.mp3)
            list << QStringLiteral("--embed-subs");
    }

    // "--" ends the options, so the link cannot be read as one. outdatedTool cuts the list at the
    // last "--" to drop the link, so nothing else may follow it.
    list << QStringLiteral("--") << d->link;
    return list;
}
