/*
 * Turns pasted YouTube addresses into one canonical form, runs yt-dlp to list a source's newest
 * entries, and works out which listed ids are new. The path runs through read: it refuses an
 * address that normalize does not return unchanged, looks for the program in the tool folders,
 * collects its output up to a limit and hands that to ids. Apart from this, fresh compares a
 * listing with the ids known before. Listings share one stop object, so stopAll reaches them from
 * any thread.
 */
#include "FeedSource.h"
#include "platform/TextRules.h"

#include "platform/LinkValidation.h"
#include "platform/ChildProcess.h"
#include "platform/ToolFolders.h"
#include "platform/UrlComponents.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <memory>
#include <mutex>
#include <vector>

using platform::UrlComponents;

namespace {

using platform::text::trimmed;

const char* const acceptedHosts[] = {"youtube.com", "www.youtube.com", "m.youtube.com"};

// Whole-text matches. Each thread keeps its own instances: listings are read on workers
// while the views normalise on the main thread.
bool matches(const QString& text, const char* pattern)
{
    // The key is the pointer, not the text it points to, so callers pass the named arrays below,
    // whose addresses stay the same for the whole run. A pattern is compiled once per thread.
    thread_local QHash<const char*, QRegularExpression> cache;
    auto found = cache.find(pattern);
    if (found == cache.end())
        found = cache.insert(pattern, QRegularExpression(QRegularExpression::anchoredPattern(
                                          QLatin1String(pattern))));
    return found->match(text).hasMatch();
}

const char playlistPattern[] = "[A-Za-z0-9_-]{10,100}";
const char handlePattern[] = "@[A-Za-z0-9_.-]{2,60}";
const char channelPattern[] = "UC[A-Za-z0-9_-]{22}";
const char entryPattern[] = "[A-Za-z0-9_-]{11}";

std::optional<QString> executable(const QString& name, const QStringList& folders)
{
    for (const QString& folder : folders) {
        const QFileInfo info(folder + QLatin1Char('/') + name);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return std::nullopt;
}

// Every listing runs under this one stop, so quitting ends those that run and refuses any
// that would start later.
const std::shared_ptr<platform::ChildStop>& listings()
{
    // The pointer is never deleted, so a worker still busy with a listing while the process exits
    // does not meet a destroyed static.
    static const auto* stop = new std::shared_ptr<platform::ChildStop>(std::make_shared<platform::ChildStop>());
    return *stop;
}

} // namespace

void FeedSource::stopAll()
{
    listings()->stop();
}

QString FeedSource::mainAddress()
{
    return QStringLiteral("https://www.youtube.com");
}

FeedSource::FeedSource(QStringList toolFolders, std::chrono::milliseconds watchdog)
    : m_toolFolders(toolFolders.isEmpty() ? platform::toolFolders() : std::move(toolFolders))
    , m_watchdog(watchdog)
{
}

// The host is compared in lower case, while path and list id keep their case. A result is a fixed
// point: @some.name on the mobile host becomes /@some.name/videos under the main address, and that
// comes back unchanged, which read relies on.
std::optional<QString> FeedSource::normalize(const QString& text)
{
    const QString link = trimmed(text);
    if (!platform::validLink(link))
        return std::nullopt;
    const std::optional<UrlComponents> url = UrlComponents::parse(link);
    if (!url || !url->host())
        return std::nullopt;
    const QString host = url->host()->toLower();
    bool accepted = false;
    for (const char* name : acceptedHosts)
        accepted = accepted || host == QLatin1String(name);
    if (!accepted)
        return std::nullopt;

    const QStringList segments = url->path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.isEmpty())
        return std::nullopt;
    const QString& first = segments.first();

    if (first == QLatin1String("playlist") || first == QLatin1String("watch")) {
        const auto items = url->queryItems().value_or(QList<UrlComponents::QueryItem>());
        // The first list item decides: if its value is missing, malformed or a mix, the address is
        // refused without a look at later ones. A watch address with a list thus stands for the
        // playlist, and one without is refused.
        for (const auto& item : items) {
            if (item.name != QLatin1String("list"))
                continue;
            // Lists starting "RD" are generated mixes, not anything one can follow.
            if (!item.value || !matches(*item.value, playlistPattern)
                || item.value->startsWith(QLatin1String("RD")))
                return std::nullopt;
            return mainAddress() + QStringLiteral("/playlist?list=") + *item.value;
        }
        return std::nullopt;
    }

    if (first.startsWith(QLatin1Char('@')) && matches(first, handlePattern)
        && (segments.size() == 1
            || (segments.size() == 2 && segments.at(1) == QLatin1String("videos"))))
        return mainAddress() + QLatin1Char('/') + first + QStringLiteral("/videos");

    if (first == QLatin1String("channel") && (segments.size() == 2 || segments.size() == 3)
        && matches(segments.at(1), channelPattern)
        && (segments.size() == 2 || segments.at(2) == QLatin1String("videos")))
        return mainAddress() + QStringLiteral("/channel/") + segments.at(1)
            + QStringLiteral("/videos");

    return std::nullopt;
}

QStringList FeedSource::ids(const QByteArray& listing)
{
    QStringList result;
    QSet<QString> known;
    // UTF-8 as it is: a leading byte order mark stays a character (U+FEFF) of the first line,
    // which then holds no id, where QString::fromUtf8 would drop it unseen.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8(listing);
    for (const QString& line : platform::text::splitLines(text)) {
        // A record has exactly three fields, id, availability and live status, in the order in
        // which read asks yt-dlp to print them.
        const QStringList fields = line.split(QLatin1Char('|'));
        if (fields.size() != 3)
            continue;
        // NA is what yt-dlp prints for a value it does not have, so an entry of unknown
        // availability is admitted, while one marked private is dropped.
        const QString& availability = fields.at(1);
        const QString& live = fields.at(2);
        if (availability != QLatin1String("NA") && availability != QLatin1String("public")
            && availability != QLatin1String("unlisted"))
            continue;
        if (live == QLatin1String("is_live") || live == QLatin1String("is_upcoming"))
            continue;
        if (!matches(fields.at(0), entryPattern) || known.contains(fields.at(0)))
            continue;
        known.insert(fields.at(0));
        result.append(fields.at(0));
        if (result.size() == listingLength)
            break;
    }
    return result;
}

QStringList FeedSource::fresh(const QStringList& current, const std::optional<QStringList>& previous)
{
    if (!previous || previous->isEmpty())
        return {};
    const QSet<QString> seen(previous->begin(), previous->end());
    qsizetype anchor = -1;
    // Entries above the first known id are the new ones. With current e, d, c, b and previous c,
    // b, a the anchor is 2, and walking back from 1 to 0 gives d, e. An anchor of 0 means the
    // newest entry is known already, -1 that none is.
    for (qsizetype at = 0; at < current.size(); ++at) {
        if (seen.contains(current.at(at))) {
            anchor = at;
            break;
        }
    }
    if (anchor <= 0)
        return {};
    QStringList result;
    for (qsizetype at = anchor - 1; at >= 0; --at)
        result.append(current.at(at));
    return result;
}

std::optional<QStringList> FeedSource::read(const QString& address) const
{
    if (normalize(address) != address)
        return std::nullopt;
    const std::optional<QString> program = executable(QStringLiteral("yt-dlp"), m_toolFolders);
    if (!program)
        return std::nullopt;

    platform::ChildSpec spec;
    spec.program = *program;
    // The print template must match the split in ids: three fields joined by a bar. The double
    // dash ends the options, so what follows is taken as an address and not as an option.
    spec.arguments = {
        QStringLiteral("--ignore-config"), QStringLiteral("--no-plugin-dirs"),
        QStringLiteral("--no-remote-components"), QStringLiteral("--no-js-runtimes"),
        QStringLiteral("--flat-playlist"), QStringLiteral("--skip-download"),
        QStringLiteral("--no-warnings"), QStringLiteral("--yes-playlist"),
        QStringLiteral("--playlist-end"), QString::number(listingLength),
        QStringLiteral("--socket-timeout"), QStringLiteral("12"),
        QStringLiteral("--retries"), QStringLiteral("1"),
        QStringLiteral("--extractor-retries"), QStringLiteral("1"),
        QStringLiteral("--print"), QStringLiteral("%(id)s|%(availability)s|%(live_status)s"),
        QStringLiteral("--"), address,
    };
    spec.environment = {
        {QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8")},
        {QStringLiteral("PATH"), platform::childPath(m_toolFolders)},
        {QStringLiteral("HOME"), QDir::homePath()},
    };
    spec.mergeChannels = false;
    // A listing that hangs is asked to end; one that ignores that is killed, so a check can
    // never stay busy for good.
    spec.watchdog = m_watchdog;

    platform::ChildProcess process(listings());
    if (!process.start(spec))
        return std::nullopt;

    QByteArray output;
    bool cut = false;
    // Reading goes on past the limit with nothing more kept, so the child is not left waiting for
    // a reader. Output of exactly the limit is not cut; one byte more is. If the kept part has no
    // newline, lastIndexOf gives -1 and the truncation below empties it.
    for (QByteArray bytes = process.read(); !bytes.isEmpty(); bytes = process.read()) {
        const qsizetype room = longestListing - output.size();
        if (bytes.size() > room)
            cut = true;
        output.append(bytes.left(std::max<qsizetype>(room, 0)));
    }
    const int status = process.wait();
    // A line broken off by the limit is not a record.
    if (cut)
        output.truncate(output.lastIndexOf('\n') + 1);

    // A failed run counts as no listing even if it printed usable lines, so a partial list is not
    // taken for the source's newest entries.
    if (status != 0)
        return std::nullopt;
    const QStringList found = ids(output);
    if (found.isEmpty())
        return std::nullopt;
    return found;
}
