/*
 * Works out what the queue and the download list need to know about a job from its stored values,
 * afresh on each call, with nothing cached. The questions about a link parse it as a URL first,
 * and a link that can't be parsed gets a plain fallback instead of an error. What is shown or
 * decided about the media prefers what is known of the saved file and falls back to the chosen
 * options. New jobs are also made here, in their waiting state.
 */
#include "Item.h"

#include "platform/UrlComponents.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

const QLatin1String shortHost("youtu.be");
const QLatin1String mainHost("youtube.com");
const QLatin1String embedHost("youtube-nocookie.com");

// The character before the suffix must be a dot: "m.youtube.com" matches "youtube.com",
// "notyoutube.com" does not. The comparison is case-sensitive, so the host must come in lower
// case.
bool isHostOrSubdomain(const QString& host, QLatin1String domain)
{
    return host == domain
        || (host.size() > domain.size() && host.endsWith(domain)
            && host.at(host.size() - domain.size() - 1) == QLatin1Char('.'));
}

bool isVideoId(const QString& text)
{
    // Anchored, so the whole text must be exactly 11 of these characters; an id inside longer text
    // does not count.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{11}")));
    return pattern.match(text).hasMatch();
}

// The extension of the last path component: the text after its last ".", empty when there
// is none. A leading dot names a hidden file, not an extension.
QString extensionOf(const QString& path)
{
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {};
    return name.mid(dot + 1);
}

bool isAudioExtension(const QString& extension)
{
    static const QStringList audio = {QStringLiteral("m4a"), QStringLiteral("flac"),
                                      QStringLiteral("wav"), QStringLiteral("mp3"),
                                      QStringLiteral("opus")};
    return audio.contains(extension.toLower());
}

} // namespace

QString Item::transferKey() const
{
    const std::optional<platform::UrlComponents> url = platform::UrlComponents::parse(link);
    if (!url || !url->host())
        return link;

    const QString host = url->host()->toLower();
    // Empty parts are dropped, so a trailing slash does not change the number of pieces tested
    // below.
    const QStringList pieces = url->path().split(QLatin1Char('/'), Qt::SkipEmptyParts);

    std::optional<QString> candidate;
    if (isHostOrSubdomain(host, shortHost)) {
        if (pieces.size() == 1)
            candidate = pieces.first();
    } else if (isHostOrSubdomain(host, mainHost) || isHostOrSubdomain(host, embedHost)) {
        if (pieces == QStringList{QStringLiteral("watch")}) {
            if (const auto items = url->queryItems()) {
                for (const auto& item : *items) {
                    // The first "v" decides, even if its value then proves malformed and the link
                    // itself becomes the key.
                    if (item.name == QLatin1String("v")) {
                        candidate = item.value;
                        break;
                    }
                }
            }
        } else if (pieces.size() == 2) {
            static const QStringList kinds = {QStringLiteral("shorts"), QStringLiteral("embed"),
                                              QStringLiteral("live"), QStringLiteral("v")};
            if (kinds.contains(pieces.first()))
                candidate = pieces.at(1);
        }
    }

    // "youtu.be/ID" and "youtube.com/watch?v=ID&t=5" thus share the key "youtube:ID", while any
    // other link equals only its exact text.
    if (candidate && isVideoId(*candidate))
        return QStringLiteral("youtube:") + *candidate;
    return link;
}

bool Item::isChannel() const
{
    if (!options.playlist)
        return false;
    const std::optional<platform::UrlComponents> url = platform::UrlComponents::parse(link);
    if (!url)
        return false;
    // The closing slash in "/c/" keeps paths such as "/clip/x" out. The host is not looked at.
    const QString path = url->path().toLower();
    for (const char* prefix : {"/channel/", "/@", "/user/", "/c/"})
        if (path.startsWith(QLatin1String(prefix)))
            return true;
    return profile && *profile == link;
}

bool Item::isAudio() const
{
    // Once a file is saved its extension decides, whatever the options say.
    if (lastFile)
        return isAudioExtension(extensionOf(*lastFile));
    return options.mp3;
}

QString Item::format() const
{
    QString label = options.ext().toUpper() + QStringLiteral(" · ");
    if (options.mp3) {
        const qint64 bitrate = options.tune().bitrate;
        label += bitrate != 0 ? QString::number(bitrate) + QStringLiteral(" kbps")
                              : QStringLiteral("High");
    } else {
        label += options.quality != 0
            ? QStringLiteral("≤") + QString::number(options.quality) + QStringLiteral("p")
            : QStringLiteral("Best");
    }
    return label;
}

QString Item::metadata() const
{
    QStringList parts;
    if (tool)
        parts.append(*tool);
    // Ends in "Last file" because the part added next describes that file, so the order matters.
    if (count > 1)
        parts.append(QString::number(count) + QStringLiteral(" files · Last file"));
    if (facts)
        parts.append(facts->summary);
    else if (lastFile)
        parts.append(extensionOf(*lastFile).toUpper());
    else
        parts.append(format());
    if (artist && !artist->isEmpty())
        parts.append(*artist);
    return parts.join(QStringLiteral("  ·  "));
}

Item Item::queued(const QString& link, const QString& title, const TransferOptions& options,
                  std::optional<bool> subscribed)
{
    Item item;
    // A fresh id keeps two jobs for the same link apart.
    item.id = QUuid::createUuid();
    item.link = link;
    item.title = title;
    item.options = options;
    item.phase = Phase::waiting;
    item.detail = QStringLiteral("In queue");
    item.count = 0;
    item.subscribed = subscribed;
    return item;
}
