#include "support/TestSupport.h"
#include "browser/MediaService.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

QString encoded(const std::optional<QUrl>& url)
{
    return url ? QString::fromUtf8(url->toEncoded(QUrl::FullyEncoded)) : QStringLiteral("<none>");
}

TEST(MediaService, casesInGridOrderWithTheirNamesHostsAndArtwork)
{
    struct Row {
        MediaService service;
        const char* name;
        const char* host;
        const char* symbol;
    };
    const Row rows[] = {
        {MediaService::youtube, "YouTube", "www.youtube.com", "play.rectangle.fill"},
        {MediaService::soundCloud, "SoundCloud", "soundcloud.com", "waveform"},
        {MediaService::facebook, "Facebook", "www.facebook.com", "person.2.fill"},
        {MediaService::vimeo, "Vimeo", "vimeo.com", "video.fill"},
        {MediaService::tikTok, "TikTok", "www.tiktok.com", "music.note"},
        {MediaService::instagram, "Instagram", "www.instagram.com", "camera.fill"},
        {MediaService::twitch, "Twitch", "www.twitch.tv", "gamecontroller.fill"},
        {MediaService::dailyMotion, "Dailymotion", "www.dailymotion.com", "play.circle.fill"},
        {MediaService::bilibili, "Bilibili", "www.bilibili.com", "tv"},
        {MediaService::reddit, "Reddit", "www.reddit.com", "bubble.left.and.bubble.right.fill"},
    };
    const QList<MediaService>& all = MediaService::allCases();
    ASSERT_EQ(all.size(), 10);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(all[i], rows[i].service);
        EXPECT_EQ(toString(rows[i].service), QLatin1String(rows[i].name));
        EXPECT_EQ(mediaServiceFromString(QLatin1String(rows[i].name)), rows[i].service);
        EXPECT_EQ(rows[i].service.host(), QLatin1String(rows[i].host));
        EXPECT_EQ(rows[i].service.artwork().symbol, QLatin1String(rows[i].symbol));
        EXPECT_EQ(rows[i].service.artwork().color.opacity, 1.0);
    }
    QSet<MediaService> distinct(all.begin(), all.end());
    EXPECT_EQ(distinct.size(), 10);
}

TEST(MediaService, fixedArtworkColours)
{
    using C = MediaService::Color;
    EXPECT_EQ(MediaService(MediaService::youtube).artwork().color, (C{1.0, 0.28, 0.32, 1}));
    EXPECT_EQ(MediaService(MediaService::facebook).artwork().color, (C{0.27, 0.58, 1.0, 1}));
    EXPECT_EQ(MediaService(MediaService::twitch).artwork().color, (C{0.7, 0.49, 1.0, 1}));
    EXPECT_EQ(MediaService(MediaService::dailyMotion).artwork().color, (C{0.51, 0.66, 1.0, 1}));
    EXPECT_EQ(MediaService(MediaService::bilibili).artwork().color, (C{0.3, 0.83, 0.99, 1}));
    EXPECT_EQ(MediaService(MediaService::reddit).artwork().color, (C{1.0, 0.43, 0.21, 1}));
}

TEST(MediaService, fromStringIsExactAndCaseSensitive)
{
    for (const char* text : {"youtube", "YOUTUBE", "YouTube ", "", "Daily Motion", "DailyMotion"})
        EXPECT_FALSE(mediaServiceFromString(QLatin1String(text))) << text;
}

TEST(MediaService, forHostMatchesOwnDomainsAliasesAndSubdomainsOnly)
{
    struct Row {
        const char* host;
        std::optional<MediaService> service;
    };
    const Row rows[] = {
        {"youtube.com", MediaService::youtube},
        {"www.youtube.com", MediaService::youtube},
        {"m.youtube.com", MediaService::youtube},
        {"a.b.c.youtube.com", MediaService::youtube},
        {"youtu.be", MediaService::youtube},
        {"www.youtu.be", MediaService::youtube},
        {"youtube-nocookie.com", MediaService::youtube},
        {"www.youtube-nocookie.com", MediaService::youtube},
        {"soundcloud.com", MediaService::soundCloud},
        {"m.soundcloud.com", MediaService::soundCloud},
        {"facebook.com", MediaService::facebook},
        {"web.facebook.com", MediaService::facebook},
        {"fb.watch", MediaService::facebook},
        {"vimeo.com", MediaService::vimeo},
        {"player.vimeo.com", MediaService::vimeo},
        {"tiktok.com", MediaService::tikTok},
        {"instagram.com", MediaService::instagram},
        {"twitch.tv", MediaService::twitch},
        {"clips.twitch.tv", MediaService::twitch},
        {"dailymotion.com", MediaService::dailyMotion},
        {"dai.ly", MediaService::dailyMotion},
        {"bilibili.com", MediaService::bilibili},
        {"search.bilibili.com", MediaService::bilibili},
        {"reddit.com", MediaService::reddit},
        {"old.reddit.com", MediaService::reddit},
        {"redd.it", MediaService::reddit},
        {"v.redd.it", MediaService::reddit},
        // One letter more before the domain, or the domain inside a longer name: nobody's.
        {"xyoutube.com", std::nullopt},
        {"notyoutu.be", std::nullopt},
        {"myreddit.com", std::nullopt},
        {"youtube.com.evil.example", std::nullopt},
        {"youtube.co", std::nullopt},
        {"www.youtube.com.", std::nullopt},
        {"", std::nullopt},
        {"pinterest.com", std::nullopt},
        // Callers lower-case; an upper-case host passed as it is matches nothing.
        {"WWW.YOUTUBE.COM", std::nullopt},
        {"Vimeo.com", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        EXPECT_EQ(MediaService::forHost(QLatin1String(row.host)), row.service);
    }
}

TEST(MediaService, searchPagesOfEveryService)
{
    struct Row {
        MediaService service;
        QString term;
        const char* address;
    };
    const Row rows[] = {
        {MediaService::youtube, "cats", "https://www.youtube.com/results?search_query=cats"},
        {MediaService::soundCloud, "cats", "https://soundcloud.com/search?q=cats"},
        {MediaService::facebook, "cats", "https://www.facebook.com/search/videos/?q=cats"},
        {MediaService::vimeo, "cats", "https://vimeo.com/search?q=cats"},
        {MediaService::tikTok, "cats", "https://www.tiktok.com/search?q=cats"},
        {MediaService::instagram, "cats", "https://www.instagram.com/explore/search/keyword/?q=cats"},
        {MediaService::twitch, "cats", "https://www.twitch.tv/search?term=cats"},
        {MediaService::dailyMotion, "cats", "https://www.dailymotion.com/search/cats/videos"},
        {MediaService::bilibili, "cats", "https://search.bilibili.com/all?keyword=cats"},
        {MediaService::reddit, "cats", "https://www.reddit.com/search/?q=cats"},
        // A plus reaches the service as a plus, a space as a space.
        {MediaService::youtube, "c++ and c", "https://www.youtube.com/results?search_query=c%2B%2B%20and%20c"},
        {MediaService::reddit, "1+1", "https://www.reddit.com/search/?q=1%2B1"},
        // Characters that would end or split the query item stay inside the value.
        {MediaService::vimeo, "a&b=c#d%", "https://vimeo.com/search?q=a%26b%3Dc%23d%25"},
        {MediaService::tikTok, QStringLiteral("caf\u00e9 \u732b"), "https://www.tiktok.com/search?q=caf%C3%A9%20%E7%8C%AB"},
        // Dailymotion: one path segment, byte by byte.
        {MediaService::dailyMotion, "a/b", "https://www.dailymotion.com/search/a%2Fb/videos"},
        {MediaService::dailyMotion, "a b+c?d#e", "https://www.dailymotion.com/search/a%20b%2Bc%3Fd%23e/videos"},
        {MediaService::dailyMotion, QStringLiteral("\u00e9t\u00e9"), "https://www.dailymotion.com/search/%C3%A9t%C3%A9/videos"},
        {MediaService::dailyMotion, "...", "https://www.dailymotion.com/search/.../videos"},
        {MediaService::dailyMotion, "-._~", "https://www.dailymotion.com/search/-._~/videos"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.term.toStdString());
        EXPECT_EQ(encoded(row.service.search(row.term)), QLatin1String(row.address));
    }
}

TEST(MediaService, dailymotionRefusesDotSegmentTerms)
{
    const MediaService service = MediaService::dailyMotion;
    EXPECT_FALSE(service.search(QStringLiteral(".")));
    EXPECT_FALSE(service.search(QStringLiteral("..")));
    // Elsewhere a dot is just a query value.
    EXPECT_EQ(encoded(MediaService(MediaService::youtube).search(QStringLiteral(".."))),
              QLatin1String("https://www.youtube.com/results?search_query=.."));
}

} // namespace
