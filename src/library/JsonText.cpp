#include "JsonText.h"

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace HistoryFile::text {

namespace {

// The JSON parser silently keeps one of two equal keys, which would make a hostile or
// hand-edited file mean something else than it says. This scanner runs over text the parser
// already accepted, so it only has to find object keys and compare them decoded. Each
// object's keys are sorted when it closes, so even an object with a million keys costs
// n log n, never n squared.

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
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

// The UTF-8 bytes of an escaped key's content (between its quotes). The text is valid JSON,
// so every escape is well formed; surrogate pairs are joined, lone ones kept as they are.
std::string unescape(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            out += raw[i];
            continue;
        }
        const char e = raw[++i];
        switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            const auto unit = [&](size_t at) {
                char32_t value = 0;
                for (size_t k = 0; k < 4 && at + k < raw.size(); ++k)
                    value = value * 16 + char32_t(hexValue(raw[at + k]));
                return value;
            };
            char32_t c = unit(i + 1);
            i += 4;
            if (QChar::isHighSurrogate(c) && i + 6 < raw.size() && raw[i + 1] == '\\'
                && raw[i + 2] == 'u') {
                const char32_t low = unit(i + 3);
                if (QChar::isLowSurrogate(low)) {
                    c = QChar::surrogateToUcs4(char16_t(c), char16_t(low));
                    i += 6;
                }
            }
            appendUtf8(out, c);
            break;
        }
        default: out += e; break;
        }
    }
    return out;
}

} // namespace

bool hasDuplicateKeys(const QByteArray& bytes)
{
    const std::string_view text(bytes.constData(), size_t(bytes.size()));
    // Per open container: whether it is an object, and where its keys start in `keys`.
    struct Open {
        bool object;
        size_t firstKey;
    };
    std::vector<Open> open;
    std::vector<std::string_view> keys;
    // Decoded forms of escaped keys; a deque keeps them in place while views point at them.
    std::deque<std::string> decoded;
    bool expectKey = false;

    const auto closeObject = [&](size_t firstKey) {
        const auto begin = keys.begin() + ptrdiff_t(firstKey);
        std::sort(begin, keys.end());
        const bool duplicate = std::adjacent_find(begin, keys.end()) != keys.end();
        keys.erase(begin, keys.end());
        return duplicate;
    };

    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        switch (c) {
        case '{':
            open.push_back({true, keys.size()});
            expectKey = true;
            ++at;
            break;
        case '[':
            open.push_back({false, keys.size()});
            expectKey = false;
            ++at;
            break;
        case '}':
        case ']':
            if (!open.empty()) {
                const Open closing = open.back();
                open.pop_back();
                if (closing.object && closeObject(closing.firstKey))
                    return true;
            }
            if (open.empty())
                decoded.clear();
            expectKey = false;
            ++at;
            break;
        case ',':
            expectKey = !open.empty() && open.back().object;
            ++at;
            break;
        case '"': {
            const size_t start = ++at;
            bool escaped = false;
            while (at < text.size() && text[at] != '"') {
                if (text[at] == '\\') {
                    escaped = true;
                    ++at;
                }
                ++at;
            }
            const std::string_view raw = text.substr(start, at - start);
            ++at; // closing quote
            if (expectKey) {
                if (escaped) {
                    decoded.push_back(unescape(raw));
                    keys.push_back(decoded.back());
                } else {
                    keys.push_back(raw);
                }
            }
            expectKey = false;
            break;
        }
        default:
            ++at;
            break;
        }
    }
    return false;
}

} // namespace HistoryFile::text
