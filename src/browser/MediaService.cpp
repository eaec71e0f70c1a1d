/*
 * Keeps the fixed facts of each service in one table and answers from it: host, artwork, display
 * name, search address, and the reverse lookups from a host or a name. The accessors find their
 * row through factsOf, while allCases and the reverse lookups walk the table itself, so its order
 * is also the order of the list. search joins a host, a SearchForm and the encoded term into an
 * address. The tables are constant, so no call depends on an earlier one.
 */
#include "MediaService.h"

#include <QByteArray>

namespace {

// One row of the table. The texts are read as Latin-1, and names must differ because
// mediaServiceFromString returns the first match.
struct ServiceFacts {
    MediaService::Case service;
    const char* name;
    const char* host;
    const char* symbol;
    MediaService::Color color;
};

// The standard orange, cyan, mint and pink are the platform's dark-appearance values: the
// application always runs dark.
const ServiceFacts facts[] = {
    {MediaService::youtube, "YouTube", "www.youtube.com", "play.rectangle.fill", {1.0, 0.28, 0.32}},
    {MediaService::soundCloud, "SoundCloud", "soundcloud.com", "waveform", {1.0, 159 / 255.0, 10 / 255.0}},
    {MediaService::facebook, "Facebook", "www.facebook.com", "person.2.fill", {0.27, 0.58, 1.0}},
    {MediaService::vimeo, "Vimeo", "vimeo.com", "video.fill", {100 / 255.0, 210 / 255.0, 1.0}},
    {MediaService::tikTok, "TikTok", "www.tiktok.com", "music.note", {102 / 255.0, 212 / 255.0, 207 / 255.0}},
    {MediaService::instagram, "Instagram", "www.instagram.com", "camera.fill", {1.0, 55 / 255.0, 95 / 255.0}},
    {MediaService::twitch, "Twitch", "www.twitch.tv", "gamecontroller.fill", {0.7, 0.49, 1.0}},
    {MediaService::dailyMotion, "Dailymotion", "www.dailymotion.com", "play.circle.fill", {0.51, 0.66, 1.0}},
    {MediaService::bilibili, "Bilibili", "www.bilibili.com", "tv", {0.3, 0.83, 0.99}},
    {MediaService::reddit, "Reddit", "www.reddit.com", "bubble.left.and.bubble.right.fill", {1.0, 0.43, 0.21}},
};

// Searches by case instead of indexing, so the rows need not follow the enum's order. A value
// without a row gets the first one, YouTube.
const ServiceFacts& factsOf(MediaService service)
{
    for (const auto& entry : facts)
        if (entry.service == service)
            return entry;
    return facts[0];
}

// Short-link and embed domains that belong to a service without being its own domain.
struct Alias {
    MediaService::Case service;
    const char* domain;
};

const Alias aliases[] = {
    {MediaService::youtube, "youtu.be"},
    {MediaService::youtube, "youtube-nocookie.com"},
    {MediaService::facebook, "fb.watch"},
    {MediaService::dailyMotion, "dai.ly"},
    {MediaService::reddit, "redd.it"},
};

const char bilibiliSearchHost[] = "search.bilibili.com";

// True for the domain itself or a subdomain of it. The character before the suffix must be a dot:
// against "youtube.com", "m.youtube.com" has one at index 13 - 11 - 1 = 1 and matches, while
// "notyoutube.com" has a "t" at index 2 and does not. The size test comes first so that the index
// cannot go negative.
bool hostMatches(const QString& host, const QString& domain)
{
    return host == domain
        || (host.size() > domain.size() && host.endsWith(domain)
            && host.at(host.size() - domain.size() - 1) == QLatin1Char('.'));
}

bool unreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
        || c == '.' || c == '_' || c == '~';
}

// Query-item encoding: what a query may hold literally, less the characters that would
// split or end the item ("&", "=", "#") and the plus sign, which services read as a space.
bool queryLiteral(char c)
{
    return unreserved(c) || QByteArrayView("!$'()*,;:@/?").contains(c);
}

// Works on UTF-8 bytes, not characters, and keeps those that `literal` accepts: "é" is the bytes
// C3 A9 and becomes "%C3%A9". Reserving three times the size covers the case where every byte is
// escaped.
QByteArray percentEncode(const QString& text, bool (*literal)(char))
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        if (literal(c)) {
            out.append(c);
        } else {
            // A plain char may be signed; without the cast, a byte above 0x7F could give a
            // negative index into hex.
            const auto byte = static_cast<unsigned char>(c);
            out.append('%');
            out.append(hex[byte >> 4]);
            out.append(hex[byte & 0xF]);
        }
    }
    return out;
}

struct SearchForm {
    const char* path;
    const char* key;
};

// Dailymotion has a null key because its term goes into the path, so search must branch before it
// uses the key.
SearchForm searchForm(MediaService service)
{
    switch (service) {
    case MediaService::youtube: return {"/results", "search_query"};
    case MediaService::soundCloud: return {"/search", "q"};
    case MediaService::facebook: return {"/search/videos/", "q"};
    case MediaService::vimeo: return {"/search", "q"};
    case MediaService::tikTok: return {"/search", "q"};
    case MediaService::instagram: return {"/explore/search/keyword/", "q"};
    case MediaService::twitch: return {"/search", "term"};
    case MediaService::dailyMotion: return {"/search/", nullptr};
    case MediaService::bilibili: return {"/all", "keyword"};
    case MediaService::reddit: return {"/search/", "q"};
    }
    return {"/", nullptr};
}

} // namespace

const QList<MediaService>& MediaService::allCases()
{
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const QList<MediaService> all = [] {
        QList<MediaService> list;
        for (const auto& entry : facts)
            list.append(entry.service);
        return list;
    }();
    return all;
}

QString MediaService::host() const
{
    return QString::fromLatin1(factsOf(*this).host);
}

QString MediaService::domain() const
{
    return host().remove(QStringLiteral("www."));
}

MediaService::Artwork MediaService::artwork() const
{
    const ServiceFacts& entry = factsOf(*this);
    return {QString::fromLatin1(entry.symbol), entry.color};
}

std::optional<QUrl> MediaService::search(const QString& term) const
{
    const SearchForm form = searchForm(*this);
    QByteArray address = "https://";
    address += m_case == bilibili ? QByteArray(bilibiliSearchHost) : host().toLatin1();
    address += form.path;
    if (m_case == dailyMotion) {
        // The term becomes one path segment; a lone dot or two would climb out of it.
        if (term == QLatin1String(".") || term == QLatin1String(".."))
            return std::nullopt;
        // A slash is escaped here too, so "a/b" gives "/search/a%2Fb/videos" and the term stays
        // one segment.
        address += percentEncode(term, unreserved);
        address += "/videos";
    } else {
        address += '?';
        address += form.key;
        address += '=';
        address += percentEncode(term, queryLiteral);
    }
    // The address is already encoded; strict mode rejects a malformed one where the tolerant mode
    // would try to repair it.
    const QUrl url = QUrl::fromEncoded(address, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<MediaService> MediaService::forHost(const QString& host)
{
    for (const auto& entry : facts)
        if (hostMatches(host, MediaService(entry.service).domain()))
            return MediaService(entry.service);
    // Needed for domains that are no subdomain of the service's own: "youtu.be" does not end in
    // ".youtube.com".
    for (const auto& alias : aliases)
        if (hostMatches(host, QString::fromLatin1(alias.domain)))
            return MediaService(alias.service);
    return std::nullopt;
}

QString toString(MediaService service)
{
    return QString::fromLatin1(factsOf(service).name);
}

std::optional<MediaService> mediaServiceFromString(const QString& text)
{
    for (const auto& entry : facts)
        if (text == QLatin1String(entry.name))
            return MediaService(entry.service);
    return std::nullopt;
}
