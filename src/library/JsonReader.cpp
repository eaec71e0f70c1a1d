#include "JsonReader.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace historyfile::text {

namespace {

// The parser's own limit; deeper text is refused.
constexpr int nestingLimit = 1024;

using Byte = unsigned char;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char32_t unitAt(const char* at)
{
    char32_t value = 0;
    for (int k = 0; k < 4; ++k)
        value = value * 16 + char32_t(hexValue(at[k]));
    return value;
}

// Length of the valid UTF-8 sequence at `at` (lead byte at least 0x80), or 0. Overlong forms,
// encoded surrogates and values beyond U+10FFFF are not UTF-8.
int utf8Length(const Byte* at, const Byte* end, char32_t& out)
{
    const Byte lead = at[0];
    const auto continuation = [&](int index) { return at + index < end && (at[index] & 0xC0) == 0x80; };
    if (lead < 0xC2)
        return 0;
    if (lead < 0xE0) {
        if (!continuation(1))
            return 0;
        out = char32_t(lead & 0x1F) << 6 | (at[1] & 0x3F);
        return 2;
    }
    if (lead < 0xF0) {
        if (!continuation(1) || !continuation(2))
            return 0;
        out = char32_t(lead & 0x0F) << 12 | char32_t(at[1] & 0x3F) << 6 | (at[2] & 0x3F);
        if (out < 0x800 || (out >= 0xD800 && out <= 0xDFFF))
            return 0;
        return 3;
    }
    if (lead < 0xF5) {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        out = char32_t(lead & 0x07) << 18 | char32_t(at[1] & 0x3F) << 12 | char32_t(at[2] & 0x3F) << 6
            | (at[3] & 0x3F);
        if (out < 0x10000 || out > 0x10FFFF)
            return 0;
        return 4;
    }
    return 0;
}

// What an escape stands for; `at` is just past the backslash and is moved past the escape.
char32_t unescape(const char*& at)
{
    const char e = *at++;
    switch (e) {
    case 'b': return 0x8;
    case 'f': return 0xC;
    case 'n': return 0xA;
    case 'r': return 0xD;
    case 't': return 0x9;
    case 'u': {
        const char32_t unit = unitAt(at);
        at += 4;
        return unit;
    }
    // Any other character stands for itself, as the parser has it.
    default: return char32_t(Byte(e));
    }
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The parser's rule for doubles that become integers: integral and inside the range.
bool integralDouble(double value, qint64& out)
{
    constexpr double supremum = 9223372036854775808.0; // 2^63
    if (!(value >= -supremum) || value >= supremum)
        return false;
    out = qint64(value);
    return double(out) == value;
}

// Each byte's value as a hex digit, or -1.
constexpr auto hexDigits = [] {
    std::array<signed char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[size_t(c)] = static_cast<signed char>(hexValue(char(c)));
    return table;
}();

// Only the standard 8-4-4-4-12 form, in either case (no braces, no other spelling), read
// straight into an id in one pass; false for anything else. Every job has one, so this is done
// without a branch per digit.
bool readStandardUuid(const char* at, QUuid& out)
{
    // Where each of the sixteen bytes starts, the dashes at 8, 13, 18 and 23 skipped.
    static constexpr unsigned char starts[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    if (at[8] != '-' || at[13] != '-' || at[18] != '-' || at[23] != '-')
        return false;
    char bytes[16];
    int invalid = 0;
    for (int index = 0; index < 16; ++index) {
        const int high = hexDigits[Byte(at[starts[index]])];
        const int low = hexDigits[Byte(at[starts[index] + 1])];
        invalid |= high | low;
        bytes[index] = char(unsigned(high) << 4 | unsigned(low));
    }
    if (invalid < 0)
        return false;
    out = QUuid::fromRfc4122(QByteArrayView(bytes, 16));
    return true;
}

// QString::fromUtf8 drops a byte order mark at the start of what it is given. The parser
// keeps one in a string that holds an escape, wherever it stands, so the runs between
// escapes keep theirs too; a string without escapes loses a leading one, as with the parser.
QString textOf(const char* bytes, qsizetype size)
{
    if (size < 3 || std::memcmp(bytes, "\xEF\xBB\xBF", 3) != 0)
        return QString::fromUtf8(bytes, size);
    return QChar(u'\uFEFF') + QString::fromUtf8(bytes + 3, size - 3);
}

} // namespace

QString decodeString(std::string_view raw, bool escaped)
{
    if (!escaped)
        return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
    QString out;
    out.reserve(qsizetype(raw.size()));
    const char* at = raw.data();
    const char* const end = at + raw.size();
    while (at < end) {
        const char* run = at;
        while (at < end && *at != '\\')
            ++at;
        if (at > run)
            out += textOf(run, at - run);
        if (at == end)
            break;
        ++at;
        // \u escapes give UTF-16 units, so a pair joins and a lone half stays as it is.
        const char32_t c = unescape(at);
        out += QChar(char16_t(c));
    }
    return out;
}

Reader::Reader(QByteArrayView text)
    : m_at(text.data())
    , m_end(text.data() + text.size())
{
}

bool Reader::skipSpaceRun()
{
    while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\t' || *m_at == '\r'))
        ++m_at;
    return m_at < m_end;
}

bool Reader::finished()
{
    if (m_failed)
        return false;
    skipSpace();
    return m_at == m_end || fail();
}

bool Reader::openContainer(char open)
{
    if (!skipSpace() || *m_at != open || ++m_depth > nestingLimit)
        return fail();
    ++m_at;
    return true;
}

bool Reader::closeObject(size_t firstKey)
{
    if (m_keys.size() - firstKey > 1) {
        const auto begin = m_keys.begin() + ptrdiff_t(firstKey);
        std::sort(begin, m_keys.end());
        if (std::adjacent_find(begin, m_keys.end()) != m_keys.end())
            return fail();
    }
    m_keys.resize(firstKey);
    if (m_depth == 0)
        m_decoded.clear();
    return true;
}

bool Reader::scanString(std::string_view& raw, bool& escaped)
{
    const char* const start = m_at;
    const char* at = m_at;
    escaped = false;
    while (true) {
#if defined(__SSE2__)
        // Sixteen bytes at a time while they hold no quote, backslash or non-ASCII byte.
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        while (m_end - at >= 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote),
                                                              _mm_cmpeq_epi8(chunk, backslash)),
                                                 chunk);
            const int mask = _mm_movemask_epi8(special);
            if (mask) {
                at += __builtin_ctz(unsigned(mask));
                break;
            }
            at += 16;
        }
#endif
        if (at >= m_end)
            return fail();
        const Byte c = Byte(*at);
        if (c == '"')
            break;
        if (c == '\\') {
            escaped = true;
            if (m_end - at < 2)
                return fail();
            if (at[1] == 'u') {
                if (m_end - (at + 2) < 4)
                    return fail();
                for (int k = 2; k < 6; ++k) {
                    if (hexValue(at[k]) < 0)
                        return fail();
                }
                at += 6;
            } else {
                at += 2;
            }
        } else if (c < 0x80) {
            ++at;
        } else {
            char32_t ignored = 0;
            const int length = utf8Length(reinterpret_cast<const Byte*>(at),
                                          reinterpret_cast<const Byte*>(m_end), ignored);
            if (!length)
                return fail();
            at += length;
        }
    }
    raw = std::string_view(start, size_t(at - start));
    m_at = at + 1;
    return true;
}

bool Reader::readKey(Key& key)
{
    return scanString(key.raw, key.escaped);
}

bool Reader::stringValue(std::string_view& raw, bool& escaped)
{
    if (!skipSpace() || *m_at != '"')
        return fail();
    ++m_at;
    return scanString(raw, escaped);
}

std::string_view Reader::decodedKey(const Key& key)
{
    std::string out;
    out.reserve(key.raw.size());
    const char* at = key.raw.data();
    const char* const end = at + key.raw.size();
    while (at < end) {
        if (*at != '\\') {
            out += *at++;
            continue;
        }
        ++at;
        char32_t c = unescape(at);
        // Joined as the text means it, so an escaped pair equals the character written out.
        if (QChar::isHighSurrogate(c) && end - at >= 6 && at[0] == '\\' && at[1] == 'u') {
            const char32_t low = unitAt(at + 2);
            if (QChar::isLowSurrogate(low)) {
                c = QChar::surrogateToUcs4(char16_t(c), char16_t(low));
                at += 6;
            }
        }
        appendUtf8(out, c);
    }
    m_decoded.push_back(std::move(out));
    return m_decoded.back();
}

void Reader::noteKey(const Key& key)
{
    m_keys.push_back(key.escaped ? decodedKey(key) : key.raw);
}

QString Reader::keyText(const Key& key) const
{
    return decodeString(key.raw, key.escaped);
}

bool Reader::string(QString& out)
{
    std::string_view raw;
    bool escaped = false;
    if (!stringValue(raw, escaped))
        return false;
    out = decodeString(raw, escaped);
    return true;
}

bool Reader::sharedString(QString& out)
{
    std::string_view raw;
    bool escaped = false;
    if (!stringValue(raw, escaped))
        return false;
    if (escaped || raw.size() > 64) {
        out = decodeString(raw, escaped);
        return true;
    }
    const auto found = m_shared.find(raw);
    if (found != m_shared.end()) {
        out = found->second;
    } else {
        out = decodeString(raw, false);
        m_shared.emplace(raw, out);
    }
    return true;
}

bool Reader::boolean(bool& out)
{
    if (!skipSpace())
        return fail();
    if (m_end - m_at >= 4 && std::memcmp(m_at, "true", 4) == 0) {
        m_at += 4;
        out = true;
        return true;
    }
    if (m_end - m_at >= 5 && std::memcmp(m_at, "false", 5) == 0) {
        m_at += 5;
        out = false;
        return true;
    }
    return fail();
}

bool Reader::null()
{
    if (!skipSpace() || *m_at != 'n')
        return false;
    if (m_end - m_at >= 4 && std::memcmp(m_at, "null", 4) == 0) {
        m_at += 4;
        return true;
    }
    fail();
    return false;
}

bool Reader::number(Number& out)
{
    if (!skipSpace())
        return fail();
    // The parser's loose scan: what it takes in is then converted, or refused.
    const char* const start = m_at;
    const char* at = m_at;
    bool isInt = true;
    bool plain = true;
    if (at < m_end && *at == '-')
        ++at;
    const char* const digits = at;
    if (at < m_end && *at == '0') {
        ++at;
    } else {
        while (at < m_end && isDigit(*at))
            ++at;
    }
    const ptrdiff_t digitCount = at - digits;
    if (at < m_end && *at == '.') {
        plain = false;
        ++at;
        while (at < m_end && isDigit(*at)) {
            isInt = isInt && *at == '0';
            ++at;
        }
    }
    if (at < m_end && (*at == 'e' || *at == 'E')) {
        plain = false;
        isInt = false;
        ++at;
        if (at < m_end && (*at == '-' || *at == '+'))
            ++at;
        while (at < m_end && isDigit(*at))
            ++at;
    }
    if (at >= m_end)
        return fail();
    m_at = at;

    if (plain && digitCount > 0 && digitCount <= 18) {
        qint64 value = 0;
        for (const char* d = digits; d < at; ++d)
            value = value * 10 + (*d - '0');
        out.integral = true;
        out.integer = *start == '-' ? -value : value;
        return true;
    }
    const QByteArray text = QByteArray::fromRawData(start, at - start);
    bool ok = false;
    if (isInt) {
        const qlonglong value = text.toLongLong(&ok);
        if (ok) {
            out.integral = true;
            out.integer = value;
            return true;
        }
    }
    const double value = text.toDouble(&ok);
    if (!ok)
        return fail();
    out.integral = integralDouble(value, out.integer);
    out.real = value;
    return true;
}

bool Reader::integer(qint64& out)
{
    Number value;
    if (!number(value) || !value.integral || value.integer == std::numeric_limits<qint64>::min())
        return fail();
    out = value.integer;
    return true;
}

bool Reader::real(double& out)
{
    Number value;
    if (!number(value))
        return false;
    out = value.integral ? double(value.integer) : value.real;
    return true;
}

bool Reader::uuid(QUuid& out)
{
    std::string_view raw;
    bool escaped = false;
    if (!stringValue(raw, escaped))
        return false;
    if (!escaped)
        return (raw.size() == 36 && readStandardUuid(raw.data(), out)) || fail();
    // Written with escapes: the same check on the decoded text, in which any character beyond
    // Latin-1 becomes a "?" and so is no digit.
    const QByteArray text = decodeString(raw, true).toLatin1();
    return (text.size() == 36 && readStandardUuid(text.constData(), out)) || fail();
}

bool Reader::skip()
{
    if (!skipSpace())
        return fail();
    switch (*m_at) {
    case '{':
        return object([this](const Key& key) { return unknownMember(key); });
    case '[':
        return array([this] { return skip(); });
    case '"': {
        std::string_view raw;
        bool escaped = false;
        return stringValue(raw, escaped);
    }
    case 't':
    case 'f': {
        bool value = false;
        return boolean(value);
    }
    case 'n':
        return null();
    default: {
        Number value;
        return number(value);
    }
    }
}

} // namespace historyfile::text
