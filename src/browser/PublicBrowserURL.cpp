/*
 * Decides which addresses the browser may open and what kind of page an allowed one shows. allowed
 * turns a QUrl into text and hands it to allowedText, which parses it and applies the component
 * rules: https, a known service's host, and no blocked word, credential name or private feed.
 * destination sorts typed text into a link or a search term and puts the result through the same
 * rules. page starts from allowed too, narrows the host further, then passes the path segments to
 * one matcher per service. The constants are read-only and the compiled pattern is per thread, so
 * calls share no changing state.
 */
#include "PublicBrowserURL.h"
#include "platform/TextRules.h"

#include "platform/LinkValidation.h"
#include "platform/UrlComponents.h"

#include <QRegularExpression>
#include <algorithm>
#include <QStringList>

using platform::UrlComponents;

namespace PublicBrowserURL {

namespace {

using platform::text::containsControl;
using platform::text::trimmed;

// The limits on addresses and terms count UTF-8 bytes, so "é" uses two. The one on identifiers
// counts UTF-16 units, which is the same as characters there because id accepts ASCII only.
constexpr qsizetype longestAddress = 8192;
constexpr qsizetype longestTerm = 512;
constexpr qsizetype longestId = 200;

// Whole labels of a host or whole segments of a path that lead to sign-in, account or
// private pages on one service or another.
const char* const blockedWords[] = {
    "account",  "accounts", "passport", "oauth",     "oauth2",   "auth",     "sign-in", "sign-up",
    "signin",   "signup",   "login",    "register",  "password", "login.php", "settings",
    "checkout", "billing",  "payments", "messages",  "inbox",    "direct",   "studio",
};

// Query (and fragment) item names that carry credentials.
const char* const blockedKeys[] = {
    "access_token", "id_token", "authorization", "oauth_token", "password", "refresh_token",
    "client_secret",
};

// Hosts that show pages of a service besides its own domain and its "www." and "m." forms.
const char* const furtherPageHosts[] = {
    "youtu.be",      "www.youtu.be", "www.youtube-nocookie.com", "youtube-nocookie.com",
    "music.youtube.com", "fb.watch", "web.facebook.com",          "player.vimeo.com",
    "dai.ly",        "clips.twitch.tv", "redd.it",               "v.redd.it",
    "old.reddit.com",
};

// The table is lower case and the comparison exact, so callers lower-case the piece first.
bool isBlockedWord(const QString& piece)
{
    for (const char* word : blockedWords)
        if (piece == QLatin1String(word))
            return true;
    return false;
}

bool isBlockedKey(const QString& name)
{
    const QString lower = name.toLower();
    for (const char* key : blockedKeys)
        if (lower == QLatin1String(key))
            return true;
    return false;
}

// The item names of a fragment read as a query. Sign-in redirects put their parameters
// either straight into the fragment ("#access_token=…") or after a "?" inside it
// ("#/callback?access_token=…"), so both readings are checked: the whole fragment, and its
// part after the first "?".
QStringList fragmentItemNames(const QString& encodedFragment)
{
    QStringList names;
    const auto add = [&names](const QString& query) {
        // Splitting comes before decoding, so an escaped "&" or "=" stays part of the name. For
        // "/callback?access_token=x" the first reading yields the name "/callback?access_token",
        // which is not blocked; the second yields "access_token", which is.
        for (const QString& piece : query.split(QLatin1Char('&')))
            names.append(UrlComponents::decode(piece.section(QLatin1Char('='), 0, 0)));
    };
    add(encodedFragment);
    const qsizetype question = encodedFragment.indexOf(QLatin1Char('?'));
    if (question >= 0)
        add(encodedFragment.mid(question + 1));
    return names;
}

// Dropping empty parts makes "/login/" and "//login" give the same single piece, "login".
QStringList pieces(const QString& text, QChar separator)
{
    return text.split(separator, Qt::SkipEmptyParts);
}

// The path pieces after "." and ".." have been applied, as the web engine does before it
// sends the request ("/a/../feed/history" asks for "/feed/history"). With `escaped`, the
// pieces are as written and "%2e" counts as a dot.
QStringList withoutDotSegments(const QStringList& pieces, bool escaped)
{
    QStringList out;
    for (const QString& piece : pieces) {
        const QString plain = escaped ? UrlComponents::decode(piece) : piece;
        if (plain == QLatin1String("..")) {
            // A ".." with nothing left to remove is dropped, so a path cannot climb above its
            // root.
            if (!out.isEmpty())
                out.removeLast();
        } else if (plain != QLatin1String(".")) {
            // The piece is kept as written, not as decoded, so that an escaped "/" inside it does
            // not become a separator before the caller decodes the joined path.
            out.append(piece);
        }
    }
    return out;
}

// Expects lower-case segments. Only the first two count, so anything below "/feed/history" is
// private as well.
bool privateFeed(const QStringList& segments)
{
    return segments.size() >= 2 && segments.at(0) == QLatin1String("feed")
        && (segments.at(1) == QLatin1String("history")
            || segments.at(1) == QLatin1String("library"));
}

// A private feed reached through dot segments: resolved the way the web engine resolves
// them (on the path as written, where an escaped "/" does not separate) and, in case the
// server decodes before it resolves, on the decoded path too.
bool privateFeedAfterDots(const UrlComponents& url)
{
    const QString asSent =
        withoutDotSegments(url.encodedPath().split(QLatin1Char('/')), true).join(QLatin1Char('/'));
    if (privateFeed(pieces(UrlComponents::decode(asSent).toLower(), QLatin1Char('/'))))
        return true;
    const QString decoded =
        withoutDotSegments(url.path().toLower().split(QLatin1Char('/')), false).join(QLatin1Char('/'));
    return privateFeed(pieces(decoded, QLatin1Char('/')));
}

// Anchored, so the whole text must be a scheme, a colon and then anything. The dot option lets the
// rest span line breaks.
bool hasScheme(const QString& text)
{
    // One instance per thread: the policy is called from any thread.
    thread_local const QRegularExpression scheme(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-zA-Z][a-zA-Z0-9+.-]*:.*")),
        QRegularExpression::DotMatchesEverythingOption);
    return scheme.match(text).hasMatch();
}

// The rules on a parsed address. Each test can only refuse, and reaching the end means allowed.
// The host must be known to exist before it is read, and the service must be known before the
// YouTube rules at the end.
bool allowedComponents(const UrlComponents& url)
{
    if (!url.scheme() || url.scheme()->toLower() != QLatin1String("https"))
        return false;
    if (!url.encodedHost())
        return false;
    // User names, passwords and explicit ports are refused outright, even the default port 443.
    if (url.encodedUser() || url.encodedPassword() || url.port())
        return false;
    // An escape in the host is refused whatever it decodes to.
    if (url.encodedHost()->contains(QLatin1Char('%')))
        return false;
    // forHost compares case-sensitively, so the host is lower-cased first.
    const QString host = url.host()->toLower();
    const std::optional<MediaService> service = MediaService::forHost(host);
    if (!service)
        return false;

    // forHost accepts any subdomain, so the labels are checked as well: "accounts.youtube.com"
    // belongs to YouTube but is refused for its label "accounts".
    const QStringList labels = pieces(host, QLatin1Char('.'));
    const QStringList segments = pieces(url.path().toLower(), QLatin1Char('/'));
    for (const QString& label : labels)
        if (isBlockedWord(label))
            return false;
    for (const QString& segment : segments)
        if (isBlockedWord(segment))
            return false;

    // An address without a query yields an empty list and passes this check.
    const QList<UrlComponents::QueryItem> items =
        url.queryItems().value_or(QList<UrlComponents::QueryItem>());
    for (const auto& item : items)
        if (isBlockedKey(item.name))
            return false;
    if (url.encodedFragment())
        for (const QString& name : fragmentItemNames(*url.encodedFragment()))
            if (isBlockedKey(name))
                return false;

    if (*service == MediaService::youtube) {
        if (privateFeed(segments) || privateFeedAfterDots(url))
            return false;
        // Every "list" item is looked at, so a second one cannot hide a refused value behind an
        // allowed first. An item without a value compares as empty text.
        for (const auto& item : items)
            if (item.name == QLatin1String("list")
                && (item.value.value_or(QString()) == QLatin1String("WL")
                    || item.value.value_or(QString()) == QLatin1String("LL")))
                return false;
    }
    return true;
}

// An identifier as the services write them in their page addresses.
bool id(const QString& text)
{
    if (text.isEmpty() || text.size() > longestId)
        return false;
    // The ranges are spelled out because only ASCII counts here; QChar's own letter and digit
    // tests would let other scripts in.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')
            || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

// ASCII digits only. The text is never converted to an integer, so a long number cannot overflow.
bool number(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
    return true;
}

// True when the query holds the name exactly once with a valid identifier. "v=a&v=b" fails, since
// it does not say which video is meant, and a missing or empty value fails in id.
bool queryID(const UrlComponents& url, const QString& name)
{
    const std::optional<QList<UrlComponents::QueryItem>> items = url.queryItems();
    if (!items)
        return false;
    const UrlComponents::QueryItem* found = nullptr;
    for (const auto& item : *items) {
        if (item.name != name)
            continue;
        if (found)
            return false;
        found = &item;
    }
    return found && id(found->value.value_or(QString()));
}

bool oneOf(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words)
        if (text == QLatin1String(word))
            return true;
    return false;
}

bool isHandle(const QString& segment)
{
    // "At least two characters" as a person counts them: "@" with a combining mark is one.
    return segment.startsWith(QLatin1Char('@')) && platform::text::characterCount(segment) >= 2;
}

// At namespace scope the array behind the list lives as long as the program, so passing the list
// by value to oneOf is fine.
const std::initializer_list<const char*> channelTabs = {"videos", "shorts", "streams"};

// Like the other matchers, this relies on page for at least one segment, so s[0] exists; later
// indexes are read only after a test of n. Segments keep their case here, because identifiers
// depend on it.
std::optional<Page> youtubePage(const QString& host, const QStringList& s, const UrlComponents& url)
{
    const qsizetype n = s.size();
    if (host == QLatin1String("youtu.be") || host == QLatin1String("www.youtu.be")) {
        if (n == 1 && id(s[0]))
            return Page::video;
        return std::nullopt;
    }
    if (s[0] == QLatin1String("watch") && n == 1 && queryID(url, QStringLiteral("v")))
        return Page::video;
    // "videoseries" would pass as an identifier, but "/embed/videoseries" is YouTube's player for
    // a playlist, not for one video.
    if (oneOf(s[0], {"shorts", "live", "embed", "v"}) && n == 2 && id(s[1])
        && s[1] != QLatin1String("videoseries"))
        return Page::video;
    if (s[0] == QLatin1String("playlist") && n == 1 && queryID(url, QStringLiteral("list")))
        return Page::collection;
    if (isHandle(s[0]) && (n == 1 || (n == 2 && oneOf(s[1], channelTabs))))
        return Page::collection;
    if (oneOf(s[0], {"channel", "c", "user"})) {
        if (n == 2 || (n == 3 && oneOf(s[2], channelTabs)))
            return Page::collection;
        return std::nullopt;
    }
    return std::nullopt;
}

// Two segments are read as a user and a track, so words that are site sections must be ruled out
// first: "/artist/song" is a video, "/artist/likes" is nothing, and "/artist/sets/name" is a
// collection.
std::optional<Page> soundCloudPage(const QStringList& s)
{
    const qsizetype n = s.size();
    if (oneOf(s[0], {"search", "discover", "charts", "stream", "you", "upload", "pages", "legal",
                     "stations", "terms", "jobs", "popular"}))
        return std::nullopt;
    if (n == 2) {
        if (oneOf(s[1], {"sets", "tracks", "albums", "likes", "following", "followers", "reposts",
                         "popular-tracks"}))
            return std::nullopt;
        return Page::video;
    }
    if (n == 3 && s[1] == QLatin1String("sets"))
        return Page::collection;
    return std::nullopt;
}

std::optional<Page> facebookPage(const QString& host, const QStringList& s, const UrlComponents& url)
{
    const qsizetype n = s.size();
    if (host == QLatin1String("fb.watch") && n == 1 && id(s[0]))
        return Page::video;
    if (oneOf(s[0], {"watch", "video.php"}) && n == 1 && queryID(url, QStringLiteral("v")))
        return Page::video;
    if (s[0] == QLatin1String("reel") && n == 2 && number(s[1]))
        return Page::video;
    // The word may stand at any depth, as in "/name/videos/123". When it comes last there is no
    // next segment to read, which also keeps the search page "/search/videos/" from counting as a
    // video.
    const qsizetype videos = s.indexOf(QStringLiteral("videos"));
    if (videos < 0 || videos == n - 1)
        return std::nullopt;
    if (number(s[videos + 1]))
        return Page::video;
    return std::nullopt;
}

std::optional<Page> vimeoPage(const QStringList& s)
{
    const qsizetype n = s.size();
    if (n == 1 && number(s[0]))
        return Page::video;
    if (s[0] == QLatin1String("video") && n == 2 && number(s[1]))
        return Page::video;
    // Only the last segment has to be a number, so both "/channels/name/123" and
    // "/groups/name/videos/123" match.
    if (oneOf(s[0], {"channels", "groups", "showcase"}) && n >= 3 && number(s.last()))
        return Page::video;
    return std::nullopt;
}

std::optional<Page> tikTokPage(const QStringList& s)
{
    // The size is tested before s[1] and s[2] are read, so a bare "/@name" ends here without
    // touching them.
    if (isHandle(s[0]) && s.size() == 3 && s[1] == QLatin1String("video") && number(s[2]))
        return Page::video;
    return std::nullopt;
}

std::optional<Page> instagramPage(const QStringList& s)
{
    const std::initializer_list<const char*> postKinds = {"reel", "p", "tv"};
    if (s.size() == 2 && oneOf(s[0], postKinds) && id(s[1]))
        return Page::video;
    // The form with a user name in front, as in "/name/reel/ID".
    if (s.size() == 3 && oneOf(s[1], postKinds) && id(s[2]))
        return Page::video;
    return std::nullopt;
}

std::optional<Page> twitchPage(const QString& host, const QStringList& s)
{
    const qsizetype n = s.size();
    if (host == QLatin1String("clips.twitch.tv") && n == 1 && id(s[0]))
        return Page::video;
    if (s[0] == QLatin1String("videos") && n == 2 && number(s[1]))
        return Page::video;
    if (n == 3 && s[1] == QLatin1String("clip") && id(s[2]))
        return Page::video;
    return std::nullopt;
}

std::optional<Page> dailyMotionPage(const QString& host, const QStringList& s)
{
    const qsizetype n = s.size();
    if (host == QLatin1String("dai.ly") && n == 1 && id(s[0]))
        return Page::video;
    if (s[0] == QLatin1String("video") && n == 2 && id(s[1]))
        return Page::video;
    if (s[0] == QLatin1String("playlist") && n == 2 && id(s[1]))
        return Page::collection;
    return std::nullopt;
}

// The prefix test is case-sensitive: "BV" and "av" pass, "bv" does not.
std::optional<Page> bilibiliPage(const QStringList& s)
{
    if (s[0] == QLatin1String("video") && s.size() == 2 && id(s[1])
        && (s[1].startsWith(QLatin1String("BV")) || s[1].startsWith(QLatin1String("av"))))
        return Page::video;
    return std::nullopt;
}

// Both post forms allow more segments after the identifier, so "/r/name/comments/ID/title" still
// matches. The suffix test on the host is enough because pageHost has already limited short hosts
// to "redd.it" and "v.redd.it".
std::optional<Page> redditPage(const QString& host, const QStringList& s)
{
    const qsizetype n = s.size();
    if (host.endsWith(QLatin1String("redd.it")) && n == 1 && id(s[0]))
        return Page::video;
    if (s[0] == QLatin1String("comments") && n >= 2 && id(s[1]))
        return Page::video;
    if (s[0] == QLatin1String("r") && n >= 4 && s[2] == QLatin1String("comments") && id(s[3]))
        return Page::video;
    return std::nullopt;
}

// Stricter than forHost, which accepts any subdomain: "about.instagram.com" belongs to Instagram,
// yet none of its pages counts as a video or collection.
bool pageHost(const QString& host, MediaService service)
{
    const QString domain = service.domain();
    if (host == domain || host == QLatin1String("www.") + domain
        || host == QLatin1String("m.") + domain)
        return true;
    for (const char* further : furtherPageHosts)
        if (host == QLatin1String(further))
            return true;
    return false;
}

} // namespace

QString linkText(const QUrl& url)
{
    return QString::fromUtf8(url.toEncoded(QUrl::FullyEncoded));
}

bool allowedText(const QString& text)
{
    // Web engines read a backslash in an https address as a slash, so such text could be split
    // differently there than by the parser here.
    if (text.toUtf8().size() > longestAddress || text.contains(QLatin1Char('\\')))
        return false;
    const std::optional<UrlComponents> url = UrlComponents::parse(text);
    return url && allowedComponents(*url);
}

bool allowed(const QUrl& url)
{
    if (!url.isValid())
        return false;
    return allowedText(linkText(url));
}

std::optional<QUrl> destination(const QString& typed, MediaService service)
{
    const QString text = trimmed(typed);
    if (text.isEmpty() || text.toUtf8().size() > longestAddress
        || text.contains(QLatin1Char('\\')) || containsControl(text))
        return std::nullopt;

    // Without a scheme or "://", whitespace decides first: "vimeo.com/123" is a link, while "what
    // is 1/2" is a search term despite its slash. A single word such as "cats" is a term too.
    const bool link = hasScheme(text) || text.contains(QLatin1String("://"))
        || (!platform::text::containsWhitespaceOrNewline(text)
            && (text.contains(QLatin1Char('.')) || text.contains(QLatin1Char(':'))
                || text.contains(QLatin1Char('/'))));
    if (link) {
        const QString address = text.contains(QLatin1String("://"))
            ? text
            : QStringLiteral("https://") + text;
        // Judge the text as typed, then what Qt made of it: both must pass, so neither a
        // strict reading nor Qt's own can reach a refused address.
        if (!allowedText(address))
            return std::nullopt;
        const QUrl url = QUrl::fromEncoded(address.toUtf8(), QUrl::StrictMode);
        if (!allowed(url))
            return std::nullopt;
        return url;
    }

    if (text.toUtf8().size() > longestTerm)
        return std::nullopt;
    // The search address is held to the same rules as a typed link, and search itself may return
    // none.
    const std::optional<QUrl> url = service.search(text);
    if (!url || !allowed(*url))
        return std::nullopt;
    return url;
}

std::optional<Page> page(const QUrl& url)
{
    if (!allowed(url))
        return std::nullopt;
    // Everything below works on the text that allowed judged, not on the QUrl, so both see the
    // same address.
    const QString text = linkText(url);
    if (!platform::validLink(text))
        return std::nullopt;
    const std::optional<UrlComponents> parts = UrlComponents::parse(text);
    if (!parts || !parts->host())
        return std::nullopt;
    const QString host = parts->host()->toLower();
    const std::optional<MediaService> service = MediaService::forHost(host);
    if (!service || !pageHost(host, *service))
        return std::nullopt;

    const QStringList s = pieces(parts->path(), QLatin1Char('/'));
    if (s.isEmpty())
        return std::nullopt;
    // The web engine resolves dot segments before it sends the request, so the page it loads would
    // not be the one these segments describe.
    for (const QString& segment : s)
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return std::nullopt;

    // There is no default case, so a compiler can warn when a service is added without a matcher.
    // The return below covers values outside the enum.
    switch (*service) {
    case MediaService::youtube: return youtubePage(host, s, *parts);
    case MediaService::soundCloud: return soundCloudPage(s);
    case MediaService::facebook: return facebookPage(host, s, *parts);
    case MediaService::vimeo: return vimeoPage(s);
    case MediaService::tikTok: return tikTokPage(s);
    case MediaService::instagram: return instagramPage(s);
    case MediaService::twitch: return twitchPage(host, s);
    case MediaService::dailyMotion: return dailyMotionPage(host, s);
    case MediaService::bilibili: return bilibiliPage(s);
    case MediaService::reddit: return redditPage(host, s);
    }
    return std::nullopt;
}

} // namespace PublicBrowserURL
