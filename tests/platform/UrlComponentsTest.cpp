/*
 * Checks how a URL text is split, decoded or refused. Each test hands text to
 * UrlComponents::parse, whose result is false when the text is refused, and compares the accessors
 * with the expected pieces. The encoded accessors return a component as written and the plain ones
 * its percent-decoded form. A component that is missing is an empty optional, unlike one that is
 * there but has no characters.
 */
#include "platform/UrlComponents.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using platform::UrlComponents;

namespace {

using Text = std::optional<QString>;

// Gives the expected value the same optional type as the accessors, so one comparison covers both
// presence and text. t("") is present and empty; std::nullopt stands for absent.
Text t(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(UrlComponents, SplitsEveryComponent)
{
    // The user ends at the first colon, so "us%41r:pa:ss" gives the user "us%41r" and the password
    // "pa:ss", which keeps its own colon. %41 is "A" and %21 is "!". Scheme and host stay in the
    // case they were written in.
    const auto url = UrlComponents::parse(
        QStringLiteral("HTTPS://us%41r:pa:ss@Www.Example.COM:8443/a%20b/c?x=1&y=%2B+z#frag%21"));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), t("HTTPS"));
    EXPECT_EQ(url->encodedUser(), t("us%41r"));
    EXPECT_EQ(url->user(), t("usAr"));
    EXPECT_EQ(url->password(), t("pa:ss"));
    EXPECT_EQ(url->encodedHost(), t("Www.Example.COM"));
    EXPECT_EQ(url->host(), t("Www.Example.COM"));
    EXPECT_EQ(url->port(), std::optional<qint64>(8443));
    EXPECT_EQ(url->encodedPath(), QStringLiteral("/a%20b/c"));
    EXPECT_EQ(url->path(), QStringLiteral("/a b/c"));
    EXPECT_EQ(url->encodedQuery(), t("x=1&y=%2B+z"));
    EXPECT_EQ(url->query(), t("x=1&y=++z"));
    EXPECT_EQ(url->encodedFragment(), t("frag%21"));
    EXPECT_EQ(url->fragment(), t("frag!"));

    const auto items = url->queryItems();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2);
    EXPECT_EQ(items->at(0), (UrlComponents::QueryItem{QStringLiteral("x"), QStringLiteral("1")}));
    // "+" stays a plus sign; only percent escapes are decoded.
    EXPECT_EQ(items->at(1), (UrlComponents::QueryItem{QStringLiteral("y"), QStringLiteral("++z")}));
}

TEST(UrlComponents, AbsentAndEmptyComponentsDiffer)
{
    const auto bare = UrlComponents::parse(QStringLiteral("https://example.com"));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->encodedUser());
    EXPECT_FALSE(bare->encodedPassword());
    EXPECT_FALSE(bare->port());
    EXPECT_EQ(bare->path(), QString());
    EXPECT_FALSE(bare->query());
    EXPECT_FALSE(bare->queryItems());
    EXPECT_FALSE(bare->fragment());

    // Here the delimiters stand with nothing between them. "@" alone makes an empty user but no
    // password, since no colon comes before it; "?" makes an empty query and "#" an empty
    // fragment.
    const auto empty = UrlComponents::parse(QStringLiteral("https://@example.com:/?#"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->user(), t(""));
    EXPECT_FALSE(empty->password());
    EXPECT_EQ(empty->host(), t("example.com"));
    EXPECT_FALSE(empty->port()) << "an empty port is no port";
    EXPECT_EQ(empty->path(), QStringLiteral("/"));
    EXPECT_EQ(empty->query(), t(""));
    ASSERT_TRUE(empty->queryItems());
    EXPECT_TRUE(empty->queryItems()->isEmpty());
    EXPECT_EQ(empty->fragment(), t(""));
}

TEST(UrlComponents, QueryItemsKeepEmptyPiecesAndMissingValues)
{
    // Pieces are cut at "&", then at their first "=": "v" has no "=" and so no value, "w=" has an
    // empty one, and "x=a=b" gives "a=b". Names are decoded, so %76 becomes a second "v", which
    // keeps its place and is not merged with the first.
    const auto url = UrlComponents::parse(QStringLiteral("https://a.b/?v&&w=&x=a=b&%76=z"));
    ASSERT_TRUE(url);
    const QList<UrlComponents::QueryItem> expected = {
        {QStringLiteral("v"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("w"), QString()},
        {QStringLiteral("x"), QStringLiteral("a=b")},
        {QStringLiteral("v"), QStringLiteral("z")},
    };
    EXPECT_EQ(url->queryItems(), expected);
}

TEST(UrlComponents, ReferencesWithoutAuthority)
{
    struct Case {
        const char* text;
        Text scheme;
        Text host;
        const char* path;
    };
    const Case cases[] = {
        {"", std::nullopt, std::nullopt, ""},
        {"mailto:someone@example.com", t("mailto"), std::nullopt, "someone@example.com"},
        {"/only/a/path", std::nullopt, std::nullopt, "/only/a/path"},
        {"relative/path", std::nullopt, std::nullopt, "relative/path"},
        {"//host.example/x", std::nullopt, t("host.example"), "/x"},
        {"a+b.c-d:rest", t("a+b.c-d"), std::nullopt, "rest"},
        {"https:", t("https"), std::nullopt, ""},
        {"https:///path", t("https"), t(""), "/path"},
        {"./a:b", std::nullopt, std::nullopt, "./a:b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = UrlComponents::parse(QString::fromUtf8(c.text));
        ASSERT_TRUE(url);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->path(), QString::fromUtf8(c.path));
    }
}

TEST(UrlComponents, RefusesWhatTheSyntaxDoesNotAllow)
{
    // A hex escape in a C++ literal runs on through any hex digits that follow it; "\xa4mple"
    // works because "m" is not one. The long port has 20 digits, while the largest signed 64-bit
    // number has 19.
    const char* const refused[] = {
        "https://example.com/a b",         // space
        "https://example.com/a\tb",        // control character
        "https://example.com/caf\xc3\xa9", // non-ASCII letter in the path
        "https://ex\xc3\xa4mple.com/",     // non-ASCII letter in the host
        "https://example.com/<x>",         // characters outside every set
        "https://example.com/\"x\"",
        "https://example.com/a{b}",
        "https://example.com/a|b",
        "https://example.com/a^b",
        "https://example.com/a`b",
        "https://example.com/%",           // malformed percent escapes
        "https://example.com/%4",
        "https://example.com/%G1",
        "https://example.com/?q=%zz",
        "https://example.com/#%",
        "https://exa%2mple.com/",
        "https://example.com/#a#b",        // a second "#"
        "https://example.com/?a[0]=1",     // brackets only belong to IP literals
        "https://exa[mple.com/",
        "https://user@name@example.com/",  // "@" is not allowed in the host
        "https://example.com:80:81/",      // a port with a colon
        "https://example.com:8o/",         // a port with a letter
        "https://example.com:99999999999999999999/", // a port beyond 64 bits
        "https://us er@example.com/",
        "https://us%zzer@example.com/",
        "1https://example.com/",           // a scheme starts with a letter
        "ht tp://example.com/",
        "a:b/c:d",                         // fine with a scheme ...
    };
    for (const char* text : refused) {
        const QString value = QString::fromUtf8(text);
        if (value == QLatin1String("a:b/c:d"))
            continue; // ... checked below
        EXPECT_FALSE(UrlComponents::parse(value)) << text;
    }
    EXPECT_TRUE(UrlComponents::parse(QStringLiteral("a:b/c:d")));
    // ... but without a scheme a colon in the first segment is refused.
    EXPECT_FALSE(UrlComponents::parse(QStringLiteral("1a:b/c")));
}

TEST(UrlComponents, AcceptsEveryAllowedCharacter)
{
    // A sample of what a path segment may hold, with %41 for the escapes. The user part below
    // leaves out "@" and the colon, which would end it, while the password has a colon of its own.
    // Once the first "?" has ended the path, the later "/?" pairs are ordinary text of the query
    // and the fragment.
    const QString pchars = QStringLiteral("AZaz09-._~!$&'()*+,;=:@%41");
    const QString text = QStringLiteral("https://") + QStringLiteral("u-._~!$&'()*+,;=%41:p:")
        + QStringLiteral("@h-._~!$&'()*+,;=%41") + QStringLiteral("/") + pchars
        + QStringLiteral("/?") + pchars + QStringLiteral("/?#") + pchars + QStringLiteral("/?");
    const auto url = UrlComponents::parse(text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->encodedHost(), t("h-._~!$&'()*+,;=%41"));
    EXPECT_EQ(url->encodedPath(), QStringLiteral("/") + pchars + QStringLiteral("/"));
    EXPECT_EQ(url->encodedQuery(), pchars + QStringLiteral("/?"));
    EXPECT_EQ(url->encodedFragment(), pchars + QStringLiteral("/?"));
}

TEST(UrlComponents, DecodesUtf8AndMarksInvalidBytes)
{
    const auto url = UrlComponents::parse(QStringLiteral("https://example.com/caf%C3%A9/%FF"));
    ASSERT_TRUE(url);
    // %C3%A9 are the two UTF-8 bytes of "é". The byte FF cannot occur in UTF-8, so it decodes to
    // U+FFFD, whose own bytes are EF BF BD; the encoded path still has the escape as written.
    EXPECT_EQ(url->path(), QString::fromUtf8("/café/\xEF\xBF\xBD"));
    EXPECT_EQ(url->encodedPath(), QStringLiteral("/caf%C3%A9/%FF"));
}

TEST(UrlComponents, IpLiteralHosts)
{
    struct Case {
        const char* text;
        bool valid;
    };
    // An IPv6 address needs eight groups unless one "::" fills the gap: "1:2:3:4:5:6:7::" passes,
    // while nine groups, seven without "::" or a second "::" fail. A group has at most four hex
    // digits, and the parts of an IPv4 tail go up to 255 without leading zeros.
    const Case cases[] = {
        {"https://[::1]/", true},
        {"https://[::]/", true},
        {"https://[2001:db8::8a2e:370:7334]:443/x", true},
        {"https://[2001:0db8:0000:0000:0000:ff00:0042:8329]/", true},
        {"https://[::ffff:192.0.2.128]/", true},
        {"https://[1:2:3:4:5:6:7::]/", true},
        {"https://[v1.fe80::a+en1]/", true},
        {"https://[1:2:3:4:5:6:7:8:9]/", false},
        {"https://[1:2:3:4:5:6:7]/", false},
        {"https://[1::2::3]/", false},
        {"https://[:::]/", false},
        {"https://[12345::]/", false},
        {"https://[::1%25eth0]/", false},
        {"https://[::ffff:192.0.2.256]/", false},
        {"https://[::ffff:192.0.02.1]/", false},
        {"https://[::1]x/", false},
        {"https://[::1/", false},
        {"https://[]/", false},
        {"https://[v.x]/", false},
        {"https://[g::1]/", false},
    };
    for (const Case& c : cases) {
        const auto url = UrlComponents::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(url.has_value(), c.valid) << c.text;
        if (url && c.valid) {
            EXPECT_TRUE(url->hostIsIpLiteral()) << c.text;
            EXPECT_TRUE(url->host()->startsWith(QLatin1Char('['))) << c.text;
        }
    }
    const auto withPort = UrlComponents::parse(QStringLiteral("https://[::1]:8080/"));
    ASSERT_TRUE(withPort);
    EXPECT_EQ(withPort->host(), t("[::1]"));
    EXPECT_EQ(withPort->port(), std::optional<qint64>(8080));
}

TEST(UrlComponents, HostileInputDoesNotCrash)
{
    // Long runs of delimiters and escapes are refused, or parsed with the whole run kept in
    // its component; never a crash.
    struct Case {
        QString text;
        bool valid;
        qsizetype path;       // when valid: the length of its path
        qsizetype queryItems; // and how many pieces its query has (-1: no query)
    };
    // Refused rows carry zeros in the last two fields, which are not read for them. In the first
    // accepted row one "?" opens the query and the other 49,999 are its text. The lone surrogate
    // 0xD800 is put in as a QChar because it has no valid UTF-8 form.
    const Case cases[] = {
        {QString(100000, QLatin1Char('%')), false, 0, 0},
        {QStringLiteral("https://") + QString(100000, QLatin1Char('[')), false, 0, 0},
        {QStringLiteral("https://[") + QString(100000, QLatin1Char(':')) + QLatin1Char(']'), false, 0, 0},
        // "?" is an ordinary character inside a query, so the query is one long piece.
        {QStringLiteral("https://a/") + QString(50000, QLatin1Char('?')), true, 1, 1},
        // A relative reference whose path is all "@".
        {QString(50000, QLatin1Char('@')), true, 50000, -1},
        // Empty pieces are kept: one more than there are "&".
        {QStringLiteral("https://a/?") + QString(50000, QLatin1Char('&')), true, 1, 50001},
        {QString(QChar(0xD800)) + QStringLiteral("https://a/"), false, 0, 0},
    };
    for (const Case& c : cases) {
        // Messages show the first 12 characters, as the texts run to 100,000.
        const std::string shown = c.text.left(12).toStdString();
        const auto url = UrlComponents::parse(c.text);
        ASSERT_EQ(url.has_value(), c.valid) << shown;
        if (!url)
            continue;
        EXPECT_EQ(url->encodedPath().size(), c.path) << shown;
        const auto items = url->queryItems();
        EXPECT_EQ(items ? items->size() : -1, c.queryItems) << shown;
    }
}
