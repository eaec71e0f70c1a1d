#include "engine/Transfer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

struct LinkCase {
    const char* why;
    QString text;
    bool valid;
};

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// A link of exactly `bytes` UTF-8 bytes to a listed domain.
QString linkOfLength(qsizetype bytes)
{
    const QString start = QStringLiteral("https://www.youtube.com/watch?v=");
    return start + QString(bytes - start.size(), QLatin1Char('a'));
}

QString with(char32_t c, bool atEnd = false)
{
    // Not QString::fromUcs4: it would drop a leading byte-order mark.
    const QString character = QStringView(QChar::fromUcs4(c)).toString();
    const QString link = QStringLiteral("https://youtu.be/abcdefghijk");
    return atEnd ? link + character : character + link;
}

std::vector<LinkCase> cases()
{
    std::vector<LinkCase> list = {
        // Length in UTF-8 bytes.
        {"8192 bytes", linkOfLength(8192), true},
        {"8193 bytes", linkOfLength(8193), false},

        // Whitespace and newlines.
        {"leading space", with(U' '), false},
        {"trailing space", with(U' ', true), false},
        {"tab", with(U'\t'), false},
        {"line feed", with(U'\n', true), false},
        {"vertical tab", with(U'\v', true), false},
        {"form feed", with(U'\f', true), false},
        {"carriage return", with(U'\r', true), false},
        {"next line", with(0x85, true), false},
        {"no-break space", with(0xA0, true), false},
        {"ideographic space", with(0x3000, true), false},
        {"en quad", with(0x2000, true), false},
        {"line separator", with(0x2028, true), false},
        {"paragraph separator", with(0x2029, true), false},
        {"space inside", u("https://youtu.be/abc defghijk"), false},

        // Control and format characters.
        {"NUL", with(0x00, true), false},
        {"escape", with(0x1B, true), false},
        {"delete", with(0x7F, true), false},
        {"C1 control", with(0x9B, true), false},
        {"zero-width joiner", with(0x200D, true), false},
        {"zero-width space", with(0x200B, true), false},
        {"soft hyphen", with(0xAD, true), false},
        {"byte-order mark", with(0xFEFF), false},
        {"right-to-left override", with(0x202E, true), false},
        {"tag character", with(0xE0041, true), false},

        // Backslash.
        {"backslash in path", u("https://youtu.be/abc\\defghijk"), false},
        {"backslash as slash", u("https:\\\\youtube.com/watch"), false},

        // Strict syntax.
        {"non-ASCII path", u("https://youtube.com/caf\xc3\xa9"), false},
        {"escaped non-ASCII path", u("https://youtube.com/caf%C3%A9"), true},
        {"bad escape", u("https://youtube.com/watch?v=%zz"), false},
        {"lonely percent", u("https://youtube.com/watch?v=50%"), false},
        {"angle brackets", u("https://youtube.com/<script>"), false},
        {"double quote", u("https://youtube.com/\"x"), false},
        {"two fragments", u("https://youtube.com/watch#a#b"), false},
        {"brackets in the query", u("https://youtube.com/watch?a[]=1"), false},

        // Scheme.
        {"https", u("https://youtube.com/watch?v=abcdefghijk"), true},
        {"upper-case scheme and host", u("HTTPS://WWW.YOUTUBE.COM/watch?v=abcdefghijk"), true},
        {"mixed-case scheme", u("hTtPs://youtube.com/xy"), true},
        {"http", u("http://youtube.com/watch?v=abcdefghijk"), false},
        {"other scheme", u("ftp://youtube.com/xy"), false},
        {"no scheme", u("//youtube.com/xy"), false},
        {"bare host", u("youtube.com/watch"), false},
        {"scheme only", u("https:"), false},
        {"empty", QString(), false},

        // Host.
        {"no host", u("https:/watch"), false},
        {"empty host", u("https:///watch"), false},

        // User, password, port.
        {"user", u("https://me@youtube.com/xy"), false},
        {"empty user", u("https://@youtube.com/xy"), false},
        {"user and password", u("https://me:secret@youtube.com/xy"), false},
        {"empty password", u("https://me:@youtube.com/xy"), false},
        {"port", u("https://youtube.com:8443/xy"), false},
        {"default port", u("https://youtube.com:443/xy"), false},
        {"port zero", u("https://youtube.com:0/xy"), false},

        // Path length.
        {"no path", u("https://youtube.com"), false},
        {"slash only", u("https://youtube.com/"), false},
        {"slash only with query", u("https://youtube.com/?v=abcdefghijk"), false},
        {"slash and one character", u("https://youtube.com/x"), true},
        {"slash and one escaped character", u("https://youtube.com/%41"), true},
        {"slash and a combining mark only", u("https://youtube.com/%CC%81"), false},
        {"two slashes", u("https://youtube.com//"), true},

        // Percent-encoded host.
        {"escaped host", u("https://%79outube.com/xy"), false},
        {"escaped dot", u("https://www%2Eyoutube.com/xy"), false},

        // Domains and subdomains.
        {"subdomain", u("https://m.youtube.com/xy"), true},
        {"deep subdomain", u("https://a.b.c.d.youtube.com/xy"), true},
        {"look-alike suffix", u("https://notyoutube.com/xy"), false},
        {"look-alike prefix", u("https://youtube.com.evil.example/xy"), false},
        {"other top-level domain", u("https://youtube.co/xy"), false},
        {"other top-level domain of a listed name", u("https://tiktok.net/xy"), false},
        {"hyphen instead of dot", u("https://www-youtube.com/xy"), false},
        {"trailing dot", u("https://youtube.com./xy"), false},
        {"IP address", u("https://142.250.74.46/xy"), false},
        {"IPv6 literal", u("https://[::1]/xy"), false},
        {"unlisted service", u("https://example.com/xy"), false},

        // Query and fragment are not examined.
        {"malformed escape in the query", u("https://youtube.com/xy?%%20=1"), false},
        {"valid query and fragment", u("https://youtube.com/xy?a=%20&&b#frag?/"), true},
    };

    const char* const domains[] = {
        "youtube.com", "youtu.be", "youtube-nocookie.com", "instagram.com", "facebook.com",
        "fb.watch", "tiktok.com", "vimeo.com", "dailymotion.com", "dai.ly", "reddit.com",
        "redd.it", "pinterest.com", "pin.it", "threads.net", "threads.com", "vk.com",
        "vkvideo.ru", "ok.ru", "odnoklassniki.ru", "soundcloud.com", "twitch.tv",
        "bilibili.com",
    };
    for (const char* domain : domains) {
        list.push_back({domain, u("https://") + u(domain) + u("/xy"), true});
        list.push_back({domain, u("https://www.") + u(domain) + u("/xy"), true});
        list.push_back({domain, u("https://x") + u(domain) + u("/xy"), false});
    }
    return list;
}

} // namespace

TEST(LinkValidation, Table)
{
    for (const LinkCase& c : cases())
        EXPECT_EQ(Transfer::validLink(c.text), c.valid) << c.why << ": " << c.text.toStdString();
}
