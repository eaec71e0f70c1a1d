/*
 * Splits a URL reference into components and hands them back raw or percent-decoded. Parsing cuts
 * the text from the outside in: scheme, fragment, query, authority, and what remains is the path.
 * Each part has its own character rules, and one failure refuses the whole text. Text components
 * are stored as written and decoded only by the accessors, so an escaped delimiter is never taken
 * for a real one. The helpers in the unnamed namespace check characters, addresses and ports and
 * keep no state.
 */
#include "UrlComponents.h"

#include <QByteArray>
#include <QStringView>
#include <limits>

namespace platform {

namespace {

// Compares ASCII ranges on purpose: QChar::isLetter would also accept letters such as "é", which
// the URL grammar does not.
bool isAlpha(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Gives 0 to 15, or -1 for a character that is no hex digit; callers test the sign, so -1 must
// stay outside the digit range.
int hexValue(char16_t c)
{
    if (isDigit(c))
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

bool isUnreserved(char16_t c)
{
    return isAlpha(c) || isDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

bool isSubDelim(char16_t c)
{
    switch (c) {
    case u'!': case u'$': case u'&': case u'\'': case u'(': case u')':
    case u'*': case u'+': case u',': case u';': case u'=':
        return true;
    default:
        return false;
    }
}

bool isSchemeChar(char16_t c)
{
    return isAlpha(c) || isDigit(c) || c == u'+' || c == u'-' || c == u'.';
}

// Every character of `text` is unreserved, a sub-delimiter, one of `extra`, or the start of
// a well-formed percent escape.
bool allowed(QStringView text, QStringView extra)
{
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t c = text.at(at).unicode();
        if (c == u'%') {
            // Both digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 refuses it,
            // while "%41" passes and the loop skips its digits.
            if (at + 2 >= text.size())
                return false;
            if (hexValue(text.at(at + 1).unicode()) < 0 || hexValue(text.at(at + 2).unicode()) < 0)
                return false;
            at += 2;
            continue;
        }
        if (isUnreserved(c) || isSubDelim(c) || extra.contains(QChar(c)))
            continue;
        return false;
    }
    return true;
}

bool validIpv4(QStringView text)
{
    int octets = 0;
    qsizetype at = 0;
    while (true) {
        const qsizetype start = at;
        int value = 0;
        while (at < text.size() && isDigit(text.at(at).unicode())) {
            value = value * 10 + (text.at(at).unicode() - u'0');
            // Tested after every digit, so a long run of digits stops here before the int can
            // overflow.
            if (value > 255)
                return false;
            ++at;
        }
        const qsizetype digits = at - start;
        if (digits == 0 || digits > 3 || (digits > 1 && text.at(start) == u'0'))
            return false;
        ++octets;
        if (at == text.size())
            break;
        if (text.at(at) != u'.' || octets == 4)
            return false;
        ++at;
    }
    return octets == 4;
}

// Number of 16-bit groups in a run of "h16:h16:..." (an IPv4 tail counts two), or -1.
int ipv6Groups(QStringView text, bool ipv4Tail)
{
    // One side of a "::" may be empty and then counts no groups. An empty piece inside a longer
    // run, as in "1:", is refused below.
    if (text.isEmpty())
        return 0;
    int groups = 0;
    const auto pieces = text.split(u':');
    for (qsizetype index = 0; index < pieces.size(); ++index) {
        const QStringView piece = pieces.at(index);
        const bool last = index == pieces.size() - 1;
        if (last && ipv4Tail && piece.contains(u'.')) {
            if (!validIpv4(piece))
                return -1;
            groups += 2;
            continue;
        }
        if (piece.isEmpty() || piece.size() > 4)
            return -1;
        for (QChar c : piece)
            if (hexValue(c.unicode()) < 0)
                return -1;
        ++groups;
    }
    return groups;
}

// Without "::" there must be exactly eight groups. With it, the gap stands for at least one group,
// so the two sides may hold seven at most: "::1" gives 0 + 1.
bool validIpv6(QStringView text)
{
    const qsizetype gap = text.indexOf(u"::");
    if (gap < 0)
        return ipv6Groups(text, true) == 8;
    const QStringView left = text.left(gap);
    const QStringView right = text.mid(gap + 2);
    if (right.contains(u"::"))
        return false;
    // The left side may not hold a dotted address, since that can only end the whole literal.
    const int before = ipv6Groups(left, false);
    const int after = ipv6Groups(right, true);
    return before >= 0 && after >= 0 && before + after <= 7;
}

// Takes the text between the brackets. A leading "v" selects the future-version form, such as
// "v1.x", and anything else must be IPv6.
bool validIpLiteral(QStringView inside)
{
    if (!inside.isEmpty() && (inside.at(0) == u'v' || inside.at(0) == u'V')) {
        const qsizetype dot = inside.indexOf(u'.');
        // Below 2 covers both a missing dot (-1) and no hex digit between "v" and the dot; the
        // second test refuses an empty tail.
        if (dot < 2 || dot == inside.size() - 1)
            return false;
        for (QChar c : inside.mid(1, dot - 1))
            if (hexValue(c.unicode()) < 0)
                return false;
        for (QChar c : inside.mid(dot + 1))
            if (!isUnreserved(c.unicode()) && !isSubDelim(c.unicode()) && c != u':')
                return false;
        return true;
    }
    return validIpv6(inside);
}

// Returns whether the text is acceptable, not whether a port was given: empty text succeeds and
// leaves `port` unset.
bool parsePort(QStringView text, std::optional<qint64>& port)
{
    port.reset();
    if (text.isEmpty())
        return true;
    qint64 value = 0;
    for (QChar c : text) {
        if (!isDigit(c.unicode()))
            return false;
        const int digit = c.unicode() - u'0';
        // Checks before multiplying, because signed overflow is undefined. With value
        // 922337203685477580 a next digit 7 still fits and 8 is refused.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    port = value;
    return true;
}

std::optional<QString> decoded(const std::optional<QString>& encoded)
{
    if (!encoded)
        return std::nullopt;
    return UrlComponents::decode(*encoded);
}

} // namespace

// Collects bytes first and converts them once at the end, because one character may span several
// escapes: "%C3%A9" becomes two bytes and then "é".
QString UrlComponents::decode(const QString& encoded)
{
    if (!encoded.contains(QLatin1Char('%')))
        return encoded;
    QByteArray bytes;
    bytes.reserve(encoded.size());
    for (qsizetype at = 0; at < encoded.size(); ++at) {
        const char16_t c = encoded.at(at).unicode();
        // Ordinary characters and incomplete or malformed escapes both fall through to the append
        // below, which adds them as UTF-8.
        if (c == u'%' && at + 2 < encoded.size()) {
            const int high = hexValue(encoded.at(at + 1).unicode());
            const int low = hexValue(encoded.at(at + 2).unicode());
            if (high >= 0 && low >= 0) {
                bytes.append(char(high * 16 + low));
                at += 2;
                continue;
            }
        }
        // Only reached for text that was not validated; keep it as it is.
        bytes.append(QString(QChar(c)).toUtf8());
    }
    return QString::fromUtf8(bytes);
}

std::optional<UrlComponents> UrlComponents::parse(const QString& text)
{
    // RFC 3986 allows printable ASCII only; everything else must arrive percent-encoded.
    for (QChar c : text)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return std::nullopt;

    UrlComponents url;
    const QStringView all(text);
    qsizetype position = 0;

    // A scheme needs a leading letter and a colon straight after its run of scheme characters.
    // Otherwise `position` stays 0 and the text is read as a relative reference.
    if (!all.isEmpty() && isAlpha(all.at(0).unicode())) {
        qsizetype at = 1;
        while (at < all.size() && isSchemeChar(all.at(at).unicode()))
            ++at;
        if (at < all.size() && all.at(at) == u':') {
            url.m_scheme = all.left(at).toString();
            position = at + 1;
        }
    }

    // `end` moves left as the fragment and then the query are cut off. The fragment must go first,
    // because it may itself contain "?": in "a#b?c" there is no query.
    qsizetype end = all.size();
    const qsizetype hash = all.indexOf(u'#', position);
    if (hash >= 0) {
        const QStringView fragment = all.mid(hash + 1);
        if (!allowed(fragment, u":@/?"))
            return std::nullopt;
        url.m_fragment = fragment.toString();
        end = hash;
    }

    const qsizetype question = all.mid(0, end).indexOf(u'?', position);
    if (question >= 0) {
        const QStringView query = all.mid(question + 1, end - question - 1);
        if (!allowed(query, u":@/?"))
            return std::nullopt;
        url.m_query = query.toString();
        end = question;
    }

    const QStringView hier = all.mid(position, end - position);
    QStringView path = hier;
    // "?" and "#" are already gone here, so only "/" can end the authority. The path is then empty
    // or starts with "/".
    if (hier.startsWith(u"//")) {
        qsizetype authorityEnd = hier.indexOf(u'/', 2);
        if (authorityEnd < 0)
            authorityEnd = hier.size();
        QStringView authority = hier.mid(2, authorityEnd - 2);
        path = hier.mid(authorityEnd);

        // Cuts at the first "@"; a second one stays in the host or port text and is refused there.
        const qsizetype at = authority.indexOf(u'@');
        if (at >= 0) {
            const QStringView userInfo = authority.left(at);
            if (!allowed(userInfo, u":"))
                return std::nullopt;
            // Only the first colon separates: "a:b:c" gives user "a" and password "b:c".
            const qsizetype colon = userInfo.indexOf(u':');
            if (colon < 0) {
                url.m_user = userInfo.toString();
            } else {
                url.m_user = userInfo.left(colon).toString();
                url.m_password = userInfo.mid(colon + 1).toString();
            }
            authority = authority.mid(at + 1);
        }

        QStringView host;
        QStringView port;
        bool hasPort = false;
        // Brackets are handled before any search for a port colon, since an IPv6 address is full
        // of colons. After "]" only a port may follow.
        if (authority.startsWith(u'[')) {
            const qsizetype close = authority.indexOf(u']');
            if (close < 0 || !validIpLiteral(authority.mid(1, close - 1)))
                return std::nullopt;
            host = authority.left(close + 1);
            const QStringView after = authority.mid(close + 1);
            if (!after.isEmpty()) {
                if (after.at(0) != u':')
                    return std::nullopt;
                port = after.mid(1);
                hasPort = true;
            }
        } else {
            // A second colon ends up in the port text, where parsePort refuses it as a non-digit.
            const qsizetype colon = authority.indexOf(u':');
            host = colon < 0 ? authority : authority.left(colon);
            if (colon >= 0) {
                port = authority.mid(colon + 1);
                hasPort = true;
            }
            if (!allowed(host, u""))
                return std::nullopt;
        }
        url.m_host = host.toString();
        if (hasPort && !parsePort(port, url.m_port))
            return std::nullopt;
    } else if (!url.m_scheme) {
        // Without a scheme, a colon in the first segment would make it read as one.
        const qsizetype slash = path.indexOf(u'/');
        if (path.left(slash < 0 ? path.size() : slash).contains(u':'))
            return std::nullopt;
    }

    if (!allowed(path, u":@/"))
        return std::nullopt;
    url.m_path = path.toString();
    return url;
}

std::optional<QString> UrlComponents::user() const
{
    return decoded(m_user);
}

std::optional<QString> UrlComponents::password() const
{
    return decoded(m_password);
}

std::optional<QString> UrlComponents::host() const
{
    return decoded(m_host);
}

QString UrlComponents::path() const
{
    return decode(m_path);
}

std::optional<QString> UrlComponents::query() const
{
    return decoded(m_query);
}

std::optional<QList<UrlComponents::QueryItem>> UrlComponents::queryItems() const
{
    if (!m_query)
        return std::nullopt;
    QList<QueryItem> items;
    if (m_query->isEmpty())
        return items;
    // Splits before decoding, so an escaped "&" or "=" stays inside its name or value. "a=1&&b"
    // gives "a" with "1", an empty name without a value, and "b" without a value.
    for (QStringView piece : QStringView(*m_query).split(u'&')) {
        const qsizetype equals = piece.indexOf(u'=');
        QueryItem item;
        if (equals < 0) {
            item.name = decode(piece.toString());
        } else {
            item.name = decode(piece.left(equals).toString());
            item.value = decode(piece.mid(equals + 1).toString());
        }
        items.append(std::move(item));
    }
    return items;
}

std::optional<QString> UrlComponents::fragment() const
{
    return decoded(m_fragment);
}

} // namespace platform
