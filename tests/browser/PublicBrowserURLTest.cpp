#include "support/TestSupport.h"
#include "browser/PublicBrowserURL.h"

#include <gtest/gtest.h>

namespace {

using PublicBrowserURL::Page;

QString encoded(const std::optional<QUrl>& url)
{
    return url ? QString::fromUtf8(url->toEncoded(QUrl::FullyEncoded)) : QStringLiteral("<none>");
}

// A YouTube watch address padded to exactly `bytes` UTF-8 bytes.
QString addressOfBytes(qsizetype bytes)
{
    QString text = QStringLiteral("https://www.youtube.com/watch?v=abc&pad=");
    text += QString(bytes - text.size(), QLatin1Char('x'));
    return text;
}

struct AllowedRow {
    QString address;
    bool allowed;
    // Qt's tolerant parser repairs this text into a different, harmless address; the web
    // engine only ever hands over repaired addresses, so only the text form is judged.
    bool qtRepairs = false;
};

void expectAllowed(const AllowedRow& row)
{
    SCOPED_TRACE(row.address.toStdString());
    EXPECT_EQ(PublicBrowserURL::allowedText(row.address), row.allowed);
    const QUrl strict = QUrl::fromEncoded(row.address.toUtf8(), QUrl::StrictMode);
    if (strict.isValid() && !row.qtRepairs) {
        EXPECT_EQ(PublicBrowserURL::allowed(strict), row.allowed);
    }
    if (!row.allowed && !row.qtRepairs) {
        EXPECT_FALSE(PublicBrowserURL::allowed(QUrl(row.address)));
    }
}

TEST(PublicBrowserURLAllowed, schemeHostUserAndPort)
{
    const AllowedRow rows[] = {
        {"https://www.youtube.com/watch?v=abc", true},
        {"HTTPS://WWW.YOUTUBE.COM/watch?v=abc", true},
        {"https://youtube.com", true},
        {"https://www.youtube.com/", true},
        {"http://www.youtube.com/watch?v=abc", false},
        {"ftp://www.youtube.com/x", false},
        {"wss://www.youtube.com/x", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hello", false},
        {"about:blank", false},
        {"file:///etc/passwd", false},
        {"//www.youtube.com/x", false},
        {"/watch?v=abc", false},
        {"https:www.youtube.com/x", false},
        {"https:///x", false},
        // User information in any form, even empty.
        {"https://user@www.youtube.com/x", false},
        {"https://user:pass@www.youtube.com/x", false},
        {"https://:pass@www.youtube.com/x", false},
        {"https://@www.youtube.com/x", false},
        {"https://www.youtube.com@evil.example/x", false},
        {"https://evil.example#@www.youtube.com/x", false},
        {"https://evil.example?@www.youtube.com/x", false},
        // Ports, the default one too.
        {"https://www.youtube.com:443/x", false},
        {"https://www.youtube.com:8443/x", false},
        {"https://www.youtube.com:0/x", false},
        // Hosts: only the services' domains; escapes in the host never pass.
        {"https://%77ww.youtube.com/x", false, true},
        {"https://www.youtube%2Ecom/x", false, true},
        {"https://www.youtube.com%2F@evil.example/x", false},
        {"https://evil.example%2F.youtube.com/x", false},
        {"https://evil.example%00.youtube.com/x", false},
        {"https://www.youtube.com%23@evil.example/x", false},
        {"https://www.youtube.com.evil.example/x", false},
        {"https://evilyoutube.com/x", false},
        {"https://www.youtube.co/x", false},
        {"https://www.youtube.com./x", false},
        {"https://127.0.0.1/x", false},
        {"https://[::1]/x", false},
        {"https://accounts.google.com/x", false},
        {"https://example.com/https://www.youtube.com/", false},
        {"https://m.youtube.com/x", true},
        {"https://youtu.be/abc", true},
        {"https://www.youtube-nocookie.com/embed/abc", true},
        {"https://fb.watch/abc", true},
        {"https://dai.ly/abc", true},
        {"https://redd.it/abc", true},
        {"https://v.redd.it/abc", true},
        {"https://search.bilibili.com/all?keyword=x", true},
        {"https://help.twitch.tv/s/article", true},
    };
    for (const AllowedRow& row : rows)
        expectAllowed(row);
}

TEST(PublicBrowserURLAllowed, malformedAndOutsideCharacters)
{
    const AllowedRow rows[] = {
        {"https://www.youtube.com\\@evil.example/x", false},
        {"https://www.youtube.com/a\\b", false, true},
        {"https://www.youtube.com/a b", false, true},
        {"https://www.youtube.com/a\tb", false, true},
        {"https://www.youtube.com/x\n", false, true},
        {QStringLiteral("https://www.youtube.com/\u202Egnp.exe"), false, true},
        {QStringLiteral("https://www.youtube.com/caf\u00e9"), false, true},
        {QStringLiteral("https://www.y\u043eutube.com/x"), false, true},
        {"https://www.youtube.com/%zz", false, true},
        {"https://www.youtube.com/%4", false, true},
        {"https://www.youtube.com/x#a#b", false, true},
        {"https://www.youtube.com/<script>", false, true},
        {"https://www.youtube.com/%C3%A9", true},
        {"https://www.youtube.com/%FF%FE", true},
        {"https://www.youtube.com/%00", true},
    };
    for (const AllowedRow& row : rows)
        expectAllowed(row);
}

TEST(PublicBrowserURLAllowed, blockedWordsAreWholeLabelsAndSegments)
{
    const char* const words[] = {
        "account",  "accounts", "passport", "oauth",     "oauth2",   "auth",     "sign-in", "sign-up",
        "signin",   "signup",   "login",    "register",  "password", "login.php", "settings",
        "checkout", "billing",  "payments", "messages",  "inbox",    "direct",   "studio",
    };
    for (const char* word : words) {
        const QString w = QLatin1String(word);
        expectAllowed({QStringLiteral("https://www.youtube.com/") + w, false});
        expectAllowed({QStringLiteral("https://vimeo.com/a/") + w.toUpper() + QStringLiteral("/b"), false});
        expectAllowed({QStringLiteral("https://www.reddit.com/r/x/") + w + QStringLiteral("/"), false});
        if (!w.contains(QLatin1Char('.')))
            expectAllowed({QStringLiteral("https://") + w + QStringLiteral(".youtube.com/x"), false});
        // Inside a longer label or segment the word does not block.
        expectAllowed({QStringLiteral("https://www.youtube.com/my") + w, true});
        expectAllowed({QStringLiteral("https://www.youtube.com/") + w + QStringLiteral("-help"), true});
        expectAllowed({QStringLiteral("https://x") + w + QStringLiteral(".youtube.com/x"), true});
    }
    const AllowedRow rows[] = {
        {"https://accounts.youtube.com/x", false},
        {"https://studio.youtube.com/", false},
        {"https://a.studio.youtube.com/", false},
        {"https://www.youtube.com/LOGIN", false},
        {"https://www.youtube.com/LogIn?x=1", false},
        {"https://www.youtube.com/log%69n", false},
        {"https://www.youtube.com/x%2Flogin", false},
        {"https://www.facebook.com/login.php?next=x", false},
        {"https://www.instagram.com/direct/inbox/", false},
        {"https://www.reddit.com/message/inbox", false},
        {"https://www.youtube.com/x;login", true},
        {"https://www.youtube.com/watch?v=abc&next=login", true},
        {"https://www.youtube.com/watch?login=1", true},
        {"https://www.youtube.com/watch#settings", true},
    };
    for (const AllowedRow& row : rows)
        expectAllowed(row);
}

TEST(PublicBrowserURLAllowed, credentialKeysInQueryAndFragment)
{
    const char* const keys[] = {"access_token", "id_token", "authorization", "oauth_token",
                                "password", "refresh_token", "client_secret"};
    for (const char* key : keys) {
        const QString k = QLatin1String(key);
        const QString base = QStringLiteral("https://www.youtube.com/watch");
        expectAllowed({base + QStringLiteral("?") + k + QStringLiteral("=x"), false});
        expectAllowed({base + QStringLiteral("?v=a&") + k.toUpper() + QStringLiteral("=x"), false});
        expectAllowed({base + QStringLiteral("?") + k, false});
        expectAllowed({base + QStringLiteral("#") + k + QStringLiteral("=x"), false});
        expectAllowed({base + QStringLiteral("#a=b&") + k + QStringLiteral("=x"), false});
        // Sign-in redirects put their parameters after a "?" in the fragment.
        expectAllowed({base + QStringLiteral("#?") + k + QStringLiteral("=x"), false});
        expectAllowed({base + QStringLiteral("#/callback?") + k + QStringLiteral("=x&state=1"), false});
        // A key before the fragment's first "?" counts as much as one after it.
        expectAllowed({base + QStringLiteral("?v=x#") + k + QStringLiteral("=abc&state=x?y"), false});
        expectAllowed({base + QStringLiteral("#a=1&") + k + QStringLiteral("=abc?b=2"), false});
        expectAllowed({base + QStringLiteral("#") + k + QStringLiteral("&x?state=1"), false});
        expectAllowed({QStringLiteral("https://soundcloud.com/a?") + k + QStringLiteral("=x"), false});
    }
    const AllowedRow rows[] = {
        {"https://www.youtube.com/watch?access%5Ftoken=x", false},
        {"https://www.youtube.com/watch#access%5Ftoken=x", false},
        {"https://www.youtube.com/watch?my_access_token=x", true},
        {"https://www.youtube.com/watch?v=access_token", true},
        {"https://www.youtube.com/watch#t=30", true},
        {"https://www.youtube.com/watch?v=x#access_token=abc&state=x?y", false},
        {"https://www.youtube.com/watch?v=x#t=30?start=1", true},
        {"https://www.youtube.com/watch?v=x#/callback?state=1", true},
        {"https://www.youtube.com/watch?v=x#state=access_token?t=1", true},
        {"https://www.youtube.com/watch#", true},
        {"https://www.youtube.com/watch?", true},
        {"https://www.youtube.com/watch?&&", true},
    };
    for (const AllowedRow& row : rows)
        expectAllowed(row);
}

TEST(PublicBrowserURLAllowed, youtubePrivateFeedsAndLists)
{
    const AllowedRow rows[] = {
        {"https://www.youtube.com/feed/history", false},
        {"https://www.youtube.com/feed/library", false},
        {"https://www.youtube.com/FEED/History", false},
        {"https://m.youtube.com/feed/library/x", false},
        {"https://www.youtube.com//feed//history", false},
        // The web engine applies dot segments before it asks: these are the private feeds.
        {"https://www.youtube.com/a/../feed/history", false},
        {"https://www.youtube.com/a/%2e%2E/feed/history", false},
        {"https://www.youtube.com/./feed/library", false},
        {"https://www.youtube.com/feed/./history", false},
        {"https://www.youtube.com/feed/%2E/library", false},
        {"https://www.youtube.com/feed//../history", false},
        {"https://www.youtube.com/a%2Fb/../feed/history", false},
        {"https://www.youtube.com/x/..%2F../feed/history", false},
        {"https://www.youtube.com/../../feed/History", false},
        {"https://www.youtube.com/feed/x/../subscriptions", true},
        {"https://www.youtube.com/feed/x/../../y/history", true},
        {"https://www.youtube.com/feed/subscriptions", true},
        {"https://www.youtube.com/feed/trending", true},
        {"https://www.youtube.com/feed", true},
        {"https://www.youtube.com/x/feed/history", true},
        {"https://vimeo.com/feed/history", true},
        {"https://www.youtube.com/playlist?list=WL", false},
        {"https://www.youtube.com/watch?v=abc&list=LL", false},
        {"https://youtu.be/abc?list=WL", false},
        {"https://www.youtube.com/playlist?list=wl", true},
        {"https://www.youtube.com/playlist?LIST=WL", true},
        {"https://www.youtube.com/playlist#list=WL", true},
        {"https://www.youtube.com/playlist?list=WLx", true},
        {"https://www.youtube.com/playlist?list", true},
        {"https://www.youtube.com/playlist?list=PLabc", true},
        {"https://www.dailymotion.com/playlist?list=WL", true},
    };
    for (const AllowedRow& row : rows)
        expectAllowed(row);
}

TEST(PublicBrowserURLAllowed, lengthLimit)
{
    const QString fits = addressOfBytes(8192);
    ASSERT_EQ(fits.toUtf8().size(), 8192);
    EXPECT_TRUE(PublicBrowserURL::allowedText(fits));
    EXPECT_TRUE(PublicBrowserURL::allowed(QUrl(fits)));
    EXPECT_FALSE(PublicBrowserURL::allowedText(addressOfBytes(8193)));
    EXPECT_FALSE(PublicBrowserURL::allowed(QUrl(addressOfBytes(8193))));
    EXPECT_FALSE(PublicBrowserURL::allowedText(addressOfBytes(1 << 20)));
    EXPECT_FALSE(PublicBrowserURL::allowed(QUrl()));
}

struct DestinationRow {
    QString text;
    MediaService service;
    const char* address; // "<none>": no address
};

TEST(PublicBrowserURLDestination, linksAndSearchTerms)
{
    const DestinationRow rows[] = {
        // Links typed without a scheme get https in front.
        {"youtube.com/watch?v=abc", MediaService::youtube, "https://youtube.com/watch?v=abc"},
        {"www.reddit.com/r/videos", MediaService::youtube, "https://www.reddit.com/r/videos"},
        {"vimeo.com", MediaService::youtube, "https://vimeo.com"},
        {"https://www.youtube.com/watch?v=abc", MediaService::vimeo, "https://www.youtube.com/watch?v=abc"},
        {"HTTPS://WWW.YOUTUBE.COM/watch?v=abc", MediaService::vimeo, "https://www.youtube.com/watch?v=abc"},
        {"  https://www.youtube.com/watch?v=abc \n", MediaService::youtube, "https://www.youtube.com/watch?v=abc"},
        {QStringLiteral("\u3000\u00a0youtube.com/watch?v=abc\u2028\u0085"), MediaService::youtube, "https://youtube.com/watch?v=abc"},
        // The plain web scheme stays and is refused.
        {"http://www.youtube.com/watch?v=abc", MediaService::youtube, "<none>"},
        {"http://youtube.com", MediaService::youtube, "<none>"},
        // A single word with a dot is a link; a host of no service gives nothing.
        {"cats.txt", MediaService::youtube, "<none>"},
        {"example.com/watch", MediaService::youtube, "<none>"},
        {"localhost:8080", MediaService::youtube, "<none>"},
        {"a:b", MediaService::youtube, "<none>"},
        {"javascript:alert(1)", MediaService::youtube, "<none>"},
        {"javascript://www.youtube.com/%0Aalert(1)", MediaService::youtube, "<none>"},
        {"file:///etc/passwd", MediaService::youtube, "<none>"},
        {"youtube.com/login", MediaService::youtube, "<none>"},
        {"accounts.youtube.com/x", MediaService::youtube, "<none>"},
        {"youtube.com/watch?v=a#access_token=x", MediaService::youtube, "<none>"},
        {"youtube.com/watch?v=a#/cb?id_token=x", MediaService::youtube, "<none>"},
        {"youtube.com:443/watch", MediaService::youtube, "<none>"},
        {"me@youtube.com/watch", MediaService::youtube, "<none>"},
        {"%77ww.youtube.com/watch", MediaService::youtube, "<none>"},
        {QStringLiteral("youtube.com/caf\u00e9"), MediaService::youtube, "<none>"},
        {"youtube.com/a b", MediaService::youtube, "https://www.youtube.com/results?search_query=youtube.com/a%20b"},
        // Anything else is a search on the current service.
        {"cats", MediaService::youtube, "https://www.youtube.com/results?search_query=cats"},
        {"cats and dogs", MediaService::soundCloud, "https://soundcloud.com/search?q=cats%20and%20dogs"},
        {"c++", MediaService::twitch, "https://www.twitch.tv/search?term=c%2B%2B"},
        {"what is 1.5 times 2", MediaService::reddit, "https://www.reddit.com/search/?q=what%20is%201.5%20times%202"},
        {"a/b c", MediaService::dailyMotion, "https://www.dailymotion.com/search/a%2Fb%20c/videos"},
        {"login help", MediaService::youtube, "https://www.youtube.com/results?search_query=login%20help"},
        {"access_token", MediaService::youtube, "https://www.youtube.com/results?search_query=access_token"},
        {QStringLiteral("\u732b \u52a8\u753b"), MediaService::bilibili, "https://search.bilibili.com/all?keyword=%E7%8C%AB%20%E5%8A%A8%E7%94%BB"},
        // Refused whatever it would be.
        {"", MediaService::youtube, "<none>"},
        {" \t\n ", MediaService::youtube, "<none>"},
        {"cats\\dogs", MediaService::youtube, "<none>"},
        {"youtube.com\\@evil.example", MediaService::youtube, "<none>"},
        {"cats\tdogs", MediaService::youtube, "<none>"},
        {"cats\ndogs", MediaService::youtube, "<none>"},
        {QStringLiteral("cats\u200Bdogs"), MediaService::youtube, "<none>"},
        {QStringLiteral("cats \u202Edogs"), MediaService::youtube, "<none>"},
        {QStringLiteral("\uFEFFcats"), MediaService::youtube, "<none>"},
        {QStringLiteral("cats\u00ADdogs"), MediaService::youtube, "<none>"},
        {QString::fromUcs4(U"cats \U000E0041"), MediaService::youtube, "<none>"},
        {QString(QChar(0)) + QStringLiteral("cats"), MediaService::youtube, "<none>"},
    };
    for (const DestinationRow& row : rows) {
        SCOPED_TRACE(row.text.toStdString() + " on " + toString(row.service).toStdString());
        const std::optional<QUrl> url = PublicBrowserURL::destination(row.text, row.service);
        EXPECT_EQ(encoded(url), QLatin1String(row.address));
        if (url) {
            EXPECT_TRUE(PublicBrowserURL::allowed(*url));
        }
    }
}

TEST(PublicBrowserURLDestination, lengthLimits)
{
    const auto search = [](const QString& text) {
        return PublicBrowserURL::destination(text, MediaService::vimeo);
    };
    EXPECT_TRUE(search(QString(512, QLatin1Char('a'))));
    EXPECT_FALSE(search(QString(513, QLatin1Char('a'))));
    // Bytes, not characters: 256 two-byte letters fit, one more letter does not.
    EXPECT_TRUE(search(QString(256, QChar(0xe9))));
    EXPECT_FALSE(search(QString(256, QChar(0xe9)) + QLatin1Char('a')));
    // Trimmed before it is measured.
    EXPECT_TRUE(search(QStringLiteral("   ") + QString(512, QLatin1Char('a')) + QStringLiteral("  ")));

    const QString fits = addressOfBytes(8192);
    EXPECT_EQ(encoded(search(fits)), fits);
    EXPECT_FALSE(search(addressOfBytes(8193)));
    EXPECT_FALSE(search(QString(8193, QLatin1Char('a'))));
    EXPECT_FALSE(search(QString(4000, QLatin1Char('a')) + QLatin1Char(' ') + QString(4192, QLatin1Char('b'))));
}

struct PageRow {
    const char* address;
    std::optional<Page> page;
};

void expectPages(std::initializer_list<PageRow> rows)
{
    for (const PageRow& row : rows) {
        SCOPED_TRACE(row.address);
        // The web engine hands over addresses as Qt parsed them.
        EXPECT_EQ(PublicBrowserURL::page(QUrl(QString::fromUtf8(row.address))), row.page);
    }
}

constexpr auto video = Page::video;
constexpr auto collection = Page::collection;
constexpr std::nullopt_t none = std::nullopt;

TEST(PublicBrowserURLPage, youtube)
{
    const QString id200(200, QLatin1Char('a'));
    const QString id201(201, QLatin1Char('a'));
    const QByteArray long200 = ("https://youtu.be/" + id200).toUtf8();
    const QByteArray long201 = ("https://youtu.be/" + id201).toUtf8();
    expectPages({
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", video},
        {"https://youtube.com/watch?v=abc", video},
        {"https://m.youtube.com/watch?v=abc", video},
        {"https://music.youtube.com/watch?v=abc", video},
        {"https://WWW.YOUTUBE.COM/watch?v=abc", video},
        {"https://www.youtube.com/watch?v=abc&list=PLx&t=30", video},
        {"https://www.youtube.com/watch/?v=abc", video},
        {"https://www.youtube.com/watch?v=a_b-C", video},
        {"https://www.youtube.com/watch?v=abc&v=def", none},
        {"https://www.youtube.com/watch?v=", none},
        {"https://www.youtube.com/watch?v", none},
        {"https://www.youtube.com/watch?v=a.b", none},
        {"https://www.youtube.com/watch?v=%C3%A9", none},
        {"https://www.youtube.com/watch?V=abc", none},
        {"https://www.youtube.com/watch#v=abc", none},
        {"https://www.youtube.com/watch/extra?v=abc", none},
        {"https://www.youtube.com/Watch?v=abc", none},
        {"https://www.youtube.com/shorts/abc", video},
        {"https://www.youtube.com/live/abc", video},
        {"https://www.youtube.com/embed/abc", video},
        {"https://www.youtube.com/v/abc", video},
        {"https://www.youtube-nocookie.com/embed/abc", video},
        {"https://youtube-nocookie.com/embed/abc", video},
        {"https://www.youtube.com/embed/videoseries", none},
        {"https://www.youtube.com/SHORTS/abc", none},
        {"https://www.youtube.com/shorts", none},
        {"https://www.youtube.com/shorts/abc/def", none},
        {"https://www.youtube.com/shorts/a+b", none},
        {"https://www.youtube.com/playlist?list=PLabc", collection},
        {"https://www.youtube.com/playlist?list=PLa&list=PLb", none},
        {"https://www.youtube.com/playlist", none},
        {"https://www.youtube.com/results?list=PLabc", none},
        {"https://www.youtube.com/@handle", collection},
        {"https://www.youtube.com/@h", collection},
        // "@" and a combining acute accent: one character, so no handle.
        {"https://www.youtube.com/@%CC%81", none},
        {"https://www.youtube.com/@%CC%81/videos", none},
        {"https://www.youtube.com/@e%CC%81", collection},
        {"https://www.youtube.com/@handle/videos", collection},
        {"https://www.youtube.com/@handle/shorts", collection},
        {"https://www.youtube.com/@handle/streams", collection},
        {"https://www.youtube.com/@handle/about", none},
        {"https://www.youtube.com/@handle/Videos", none},
        {"https://www.youtube.com/@handle/videos/x", none},
        {"https://www.youtube.com/@", none},
        {"https://www.youtube.com/channel/UCabc", collection},
        {"https://www.youtube.com/channel/UCabc/videos", collection},
        {"https://www.youtube.com/channel/UCabc/streams", collection},
        {"https://www.youtube.com/channel/UCabc/about", none},
        {"https://www.youtube.com/channel", none},
        {"https://www.youtube.com/channel/UCabc/videos/x", none},
        {"https://www.youtube.com/c/name", collection},
        {"https://www.youtube.com/user/name/shorts", collection},
        {"https://youtu.be/abc", video},
        {"https://www.youtu.be/abc?t=3", video},
        {long200.constData(), video},
        {long201.constData(), none},
        {"https://youtu.be/abc/def", none},
        {"https://youtu.be/@handle", none},
        {"https://youtu.be/a.b", none},
        // Not a page the downloader takes, or a host of the service that shows no pages.
        {"https://www.youtube.com/", none},
        {"https://www.youtube.com", none},
        {"https://gaming.youtube.com/watch?v=abc", none},
        {"https://www.youtube.com/feed/history", none},
        {"https://www.youtube.com/playlist?list=WL", none},
        {"https://www.youtube.com/watch?v=abc#access_token=x", none},
        {"https://www.youtube.com/%2E/watch?v=abc", none},
        {"https://www.youtube.com/watch/%2E%2E?v=abc", none},
        {"http://www.youtube.com/watch?v=abc", none},
    });
}

TEST(PublicBrowserURLPage, soundCloud)
{
    expectPages({
        {"https://soundcloud.com/artist", none},
        {"https://soundcloud.com/artist/track-name", video},
        {"https://m.soundcloud.com/artist/track-name", video},
        {"https://www.soundcloud.com/artist/track", video},
        {"https://soundcloud.com/artist/likes", none},
        {"https://soundcloud.com/artist/sets", none},
        {"https://soundcloud.com/artist/popular-tracks", none},
        {"https://soundcloud.com/artist/sets/name", collection},
        {"https://soundcloud.com/artist/tracks/name", none},
        {"https://soundcloud.com/artist/track/extra/more", none},
        {"https://soundcloud.com/discover/sets/anything", none},
        {"https://soundcloud.com/discover/x", none},
        {"https://soundcloud.com/you/likes", none},
        {"https://soundcloud.com/search/sounds", none},
        {"https://on.soundcloud.com/abc", none},
    });
}

TEST(PublicBrowserURLPage, facebook)
{
    expectPages({
        {"https://fb.watch/abc123/", video},
        {"https://fb.watch/abc/def", none},
        {"https://fb.watch/a.b", none},
        {"https://www.facebook.com/watch?v=123", video},
        {"https://www.facebook.com/watch/?v=123", video},
        {"https://m.facebook.com/video.php?v=123", video},
        {"https://www.facebook.com/watch?v=1&v=2", none},
        {"https://www.facebook.com/watch", none},
        {"https://www.facebook.com/reel/123", video},
        {"https://www.facebook.com/reel/abc", none},
        {"https://www.facebook.com/page/videos/123", video},
        {"https://web.facebook.com/page/videos/123/", video},
        {"https://www.facebook.com/videos/123", video},
        {"https://www.facebook.com/page/videos/abc", none},
        {"https://www.facebook.com/page/videos/abc/videos/123", none},
        {"https://www.facebook.com/page/videos", none},
        {"https://www.facebook.com/page", none},
        {"https://business.facebook.com/page/videos/123", none},
    });
}

TEST(PublicBrowserURLPage, vimeo)
{
    expectPages({
        {"https://vimeo.com/123", video},
        {"https://www.vimeo.com/123", video},
        {"https://vimeo.com/abc", none},
        {"https://player.vimeo.com/video/123", video},
        {"https://player.vimeo.com/video/abc", none},
        {"https://vimeo.com/channels/staffpicks/123", video},
        {"https://vimeo.com/groups/name/videos/123", video},
        {"https://vimeo.com/showcase/1/video/123", video},
        {"https://vimeo.com/showcase/123", none},
        {"https://vimeo.com/showcase/1/abc", none},
        {"https://vimeo.com/album/1/123", none},
        {"https://vimeo.com/123/456", none},
    });
}

TEST(PublicBrowserURLPage, tikTok)
{
    expectPages({
        {"https://www.tiktok.com/@user/video/123", video},
        {"https://m.tiktok.com/@user/video/123", video},
        {"https://www.tiktok.com/@user/video/abc", none},
        {"https://www.tiktok.com/@/video/123", none},
        {"https://www.tiktok.com/@user/photo/123", none},
        {"https://www.tiktok.com/@user", none},
        {"https://www.tiktok.com/@user/video/123/x", none},
        {"https://vm.tiktok.com/ZMabc/", none},
    });
}

TEST(PublicBrowserURLPage, instagram)
{
    expectPages({
        {"https://www.instagram.com/reel/Cabc_-1/", video},
        {"https://www.instagram.com/p/abc", video},
        {"https://www.instagram.com/tv/abc", video},
        {"https://www.instagram.com/someone/p/abc", video},
        {"https://www.instagram.com/someone/reel/abc", video},
        {"https://www.instagram.com/p/a.b", none},
        {"https://www.instagram.com/p/abc/extra", none},
        {"https://www.instagram.com/someone", none},
        {"https://www.instagram.com/stories/someone/123", none},
        {"https://www.instagram.com/P/abc", none},
    });
}

TEST(PublicBrowserURLPage, twitch)
{
    expectPages({
        {"https://clips.twitch.tv/FunnyClip-abc_1", video},
        {"https://clips.twitch.tv/a/b", none},
        {"https://www.twitch.tv/videos/123", video},
        {"https://twitch.tv/videos/123", video},
        {"https://m.twitch.tv/videos/123", video},
        {"https://www.twitch.tv/videos/abc", none},
        {"https://www.twitch.tv/someone/clip/Slug-1", video},
        {"https://www.twitch.tv/someone/clip/a.b", none},
        {"https://www.twitch.tv/someone", none},
        {"https://help.twitch.tv/videos/123", none},
    });
}

TEST(PublicBrowserURLPage, dailymotion)
{
    expectPages({
        {"https://dai.ly/x8abc", video},
        {"https://dai.ly/x8abc/y", none},
        {"https://www.dailymotion.com/video/x8abc", video},
        {"https://www.dailymotion.com/playlist/x6abc", collection},
        {"https://www.dailymotion.com/video", none},
        {"https://www.dailymotion.com/video/x8abc/extra", none},
        {"https://www.dailymotion.com/someone", none},
    });
}

TEST(PublicBrowserURLPage, bilibili)
{
    expectPages({
        {"https://www.bilibili.com/video/BV1xx411c7mD", video},
        {"https://www.bilibili.com/video/av170001", video},
        {"https://m.bilibili.com/video/BV1xx", video},
        {"https://www.bilibili.com/video/bv1xx411c7mD", none},
        {"https://www.bilibili.com/video/AV170001", none},
        {"https://www.bilibili.com/video/170001", none},
        {"https://www.bilibili.com/video/BV1/x", none},
        {"https://search.bilibili.com/all?keyword=cats", none},
    });
}

TEST(PublicBrowserURLPage, reddit)
{
    expectPages({
        {"https://redd.it/abc", video},
        {"https://v.redd.it/abc", video},
        {"https://v.redd.it/abc/DASH_720.mp4", none},
        {"https://www.reddit.com/comments/abc", video},
        {"https://www.reddit.com/comments/abc/title_slug", video},
        {"https://www.reddit.com/r/videos/comments/abc/title/", video},
        {"https://old.reddit.com/r/videos/comments/abc", video},
        {"https://www.reddit.com/r/videos/comments", none},
        {"https://www.reddit.com/r/videos", none},
        {"https://www.reddit.com/r/videos/comments/a.b/x", none},
        {"https://new.reddit.com/r/videos/comments/abc", none},
        {"https://www.reddit.com/message/inbox", none},
    });
}

TEST(PublicBrowserURLPage, dotSegmentsNeverClassify)
{
    expectPages({
        {"https://vimeo.com/%2E%2E/123", none},
        {"https://www.tiktok.com/@user/./video/123", none},
        {"https://www.instagram.com/p/%2E", none},
        {"https://redd.it/%2E%2E", none},
    });
}

} // namespace
