// The history decoder against Qt's JSON parser. The decoder reads the file text itself; for
// any bytes it must refuse what QJsonDocument::fromJson refuses, and a file it loads must be
// one the parser reads without error whose objects say exactly what the decoder loaded. The
// reference below decodes the parser's objects by the file's rules (types, required keys,
// integers, ids) and finds keys given twice with a scanner of its own, so the two readers
// share no code beyond the record types.
#include "FuzzSupport.h"

#include "library/HistoryFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// Keys given twice, compared decoded, in text the parser accepted.
namespace duplicates {

// Value of one hex digit in either case: '7' gives 7, 'c' and 'C' both give 12. Any other
// character counts as 0, so the check that an escape is well formed rests on the parser having
// accepted the text before.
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

// A key as UTF-16, the way the parser holds it: escapes give units, surrogate halves stay.
std::u16string decoded(std::string_view raw)
{
    std::u16string out;
    size_t i = 0;
    while (i < raw.size()) {
        if (raw[i] != '\\') {
            size_t end = i;
            // A stretch without escapes is converted in one go. Stopping at a backslash cannot
            // split a character, because bytes of a multi-byte UTF-8 sequence are all above the
            // ASCII range.
            while (end < raw.size() && raw[end] != '\\')
                ++end;
            out += QString::fromUtf8(raw.data() + i, static_cast<qsizetype>(end - i)).toStdU16String();
            i = end;
            continue;
        }
        // Reading one past the backslash relies on accepted text, where a backslash inside a
        // string always has a character after it.
        const char e = raw[i + 1];
        i += 2;
        switch (e) {
        case 'b': out += u'\b'; break;
        case 'f': out += u'\f'; break;
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        case 't': out += u'\t'; break;
        case 'u': {
            char16_t unit = 0;
            for (size_t k = 0; k < 4; ++k)
                unit = static_cast<char16_t>(unit * 16 + hexValue(raw[i + k]));
            out += unit;
            i += 4;
            break;
        }
        // The quote, the backslash and the slash stand for themselves after a backslash.
        default: out += static_cast<char16_t>(static_cast<unsigned char>(e)); break;
        }
    }
    return out;
}

// Tells whether an object at any depth has the same key twice, including objects the file's rules
// never look at. One pass tracks the open containers and collects keys; colons, spaces, numbers
// and literals are stepped over. The text must already have passed the parser, since strings are
// taken to be closed and brackets to match.
bool found(const QByteArray& bytes)
{
    const std::string_view text(bytes.constData(), static_cast<size_t>(bytes.size()));
    struct Open {
        bool object;
        // Size of the shared key list when the container opened, so an object's own keys are those
        // from this index to the end.
        size_t firstKey;
    };
    std::vector<Open> open;
    std::vector<std::u16string> keys;
    bool expectKey = false;
    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == '{' || c == '[') {
            open.push_back({c == '{', keys.size()});
            expectKey = c == '{';
            ++at;
        } else if (c == '}' || c == ']') {
            // Inner containers have removed their keys by now, so the tail holds this object's
            // keys alone. In {"a":{"b":1},"a":2} the inner object starts at index 1, checks "b"
            // and erases it; the outer one then checks "a", "a" from index 0 and reports the
            // duplicate. Sorting brings equal keys next to each other for adjacent_find and leaves
            // the keys of enclosing objects untouched.
            const Open closing = open.back();
            open.pop_back();
            if (closing.object) {
                const auto begin = keys.begin() + static_cast<ptrdiff_t>(closing.firstKey);
                std::sort(begin, keys.end());
                if (std::adjacent_find(begin, keys.end()) != keys.end())
                    return true;
                keys.erase(begin, keys.end());
            }
            expectKey = false;
            ++at;
        } else if (c == ',') {
            // A comma is followed by a key only directly inside an object; in an array the next
            // string is a value and must not be collected.
            expectKey = !open.empty() && open.back().object;
            ++at;
        } else if (c == '"') {
            const size_t start = ++at;
            while (text[at] != '"')
                at += text[at] == '\\' ? 2 : 1;
            if (expectKey)
                keys.push_back(decoded(text.substr(start, at - start)));
            // The string after the colon is a value, so no key is expected again until a comma or
            // an opening brace.
            expectKey = false;
            ++at;
        } else {
            ++at;
        }
    }
    return false;
}

} // namespace duplicates

// The file's rules over the parser's objects.
namespace reference {

// Also how a required key is enforced: looking up a missing key gives an undefined value, which is
// not a string and is refused. The other typed readers refuse it in the same way.
bool string(const QJsonValue& value, QString& out)
{
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool boolean(const QJsonValue& value, bool& out)
{
    if (!value.isBool())
        return false;
    out = value.toBool();
    return true;
}

// Accepts integers and fractions alike, so 1 and 1.0 both read as 1.0, unlike integer() below,
// which refuses fractions.
bool number(const QJsonValue& value, double& out)
{
    if (!value.isDouble())
        return false;
    out = value.toDouble();
    return true;
}

// The parser keeps plain digits exact and makes integral doubles integers; it turns negative
// numbers beyond the range into the smallest value, which therefore counts as no integer.
bool integer(const QJsonValue& value, qint64& out)
{
    if (!value.isDouble())
        return false;
    const QVariant variant = value.toVariant();
    // isDouble() holds for every JSON number, so the variant's type makes the distinction: 7 comes
    // out as LongLong, 7.5 as Double and is refused.
    if (variant.typeId() != QMetaType::LongLong)
        return false;
    out = variant.toLongLong();
    return out != std::numeric_limits<qint64>::min();
}

// One entry that is not a string refuses the whole list; an empty array is a valid empty list.
// After a refusal the output may hold the entries read so far.
bool strings(const QJsonValue& value, QStringList& out)
{
    if (!value.isArray())
        return false;
    out.clear();
    for (const QJsonValue& entry : value.toArray()) {
        if (!entry.isString())
            return false;
        out.append(entry.toString());
    }
    return true;
}

// A missing key and an explicit null both mean no value, but a value of the wrong type refuses the
// record instead of counting as absent. The value is read into a temporary, so the output is set
// only once the reader has succeeded.
template <typename T, typename Read>
bool optional(const QJsonObject& o, const QString& key, std::optional<T>& out, Read read)
{
    const QJsonValue value = o.value(key);
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    T decodedValue{};
    if (!read(value, decodedValue))
        return false;
    out = std::move(decodedValue);
    return true;
}

// Accepts only the 8-4-4-4-12 form, 36 characters with dashes at 8, 13, 18 and 23 and hex digits
// of either case elsewhere. The form is checked by hand because QUuid::fromString also takes an id
// in braces and reports malformed text only as a null id.
bool uuid(const QJsonValue& value, QUuid& out)
{
    QString text;
    if (!string(value, text) || text.size() != 36)
        return false;
    for (qsizetype index = 0; index < 36; ++index) {
        const char16_t c = text.at(index).unicode();
        const bool dash = index == 8 || index == 13 || index == 18 || index == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (dash ? c != u'-' : !hex)
            return false;
    }
    out = QUuid::fromString(text);
    return true;
}

// Every key is required here. The chain stops at the first field that fails, leaving the earlier
// ones already written, so a caller must drop the record on false.
bool tuning(const QJsonValue& value, Tuning& t)
{
    if (!value.isObject())
        return false;
    const QJsonObject o = value.toObject();
    return string(o.value(u"container"_s), t.container) && string(o.value(u"device"_s), t.device)
        && string(o.value(u"codec"_s), t.codec) && integer(o.value(u"fps"_s), t.fps)
        && string(o.value(u"spatial"_s), t.spatial) && integer(o.value(u"bitrate"_s), t.bitrate)
        && string(o.value(u"audioFormat"_s), t.audioFormat) && string(o.value(u"language"_s), t.language)
        && boolean(o.value(u"extraTracks"_s), t.extraTracks) && boolean(o.value(u"embed"_s), t.embed)
        && boolean(o.value(u"subfolders"_s), t.subfolders) && boolean(o.value(u"numbering"_s), t.numbering)
        && boolean(o.value(u"skip"_s), t.skip) && boolean(o.value(u"m3u"_s), t.m3u)
        && boolean(o.value(u"metadata"_s), t.metadata) && integer(o.value(u"rate"_s), t.rate)
        && integer(o.value(u"retries"_s), t.retries) && boolean(o.value(u"modern"_s), t.modern);
}

// Only the tuning may be missing or null; if present, it must be complete.
bool options(const QJsonValue& value, TransferOptions& out)
{
    if (!value.isObject())
        return false;
    const QJsonObject o = value.toObject();
    return integer(o.value(u"quality"_s), out.quality) && boolean(o.value(u"mp3"_s), out.mp3)
        && boolean(o.value(u"playlist"_s), out.playlist) && string(o.value(u"subtitles"_s), out.subtitles)
        && string(o.value(u"directory"_s), out.directory) && optional(o, u"tuning"_s, out.tuning, tuning);
}

bool preferences(const QJsonValue& value, Preferences& p)
{
    if (!value.isObject())
        return false;
    const QJsonObject o = value.toObject();
    // The one nested map: it must be there, though it may be empty, and each of its values must be
    // a list of strings.
    const QJsonValue seen = o.value(u"seen"_s);
    if (!seen.isObject())
        return false;
    const QJsonObject channels = seen.toObject();
    for (auto it = channels.constBegin(); it != channels.constEnd(); ++it) {
        QStringList ids;
        if (!strings(it.value(), ids))
            return false;
        p.seen.insert(it.key(), ids);
    }
    return integer(o.value(u"parallel"_s), p.parallel) && boolean(o.value(u"smart"_s), p.smart)
        && boolean(o.value(u"background"_s), p.background) && boolean(o.value(u"awake"_s), p.awake)
        && boolean(o.value(u"confirm"_s), p.confirm) && boolean(o.value(u"removeSaved"_s), p.removeSaved)
        && boolean(o.value(u"notify"_s), p.notify) && boolean(o.value(u"failure"_s), p.failure)
        && boolean(o.value(u"sound"_s), p.sound) && boolean(o.value(u"tools"_s), p.tools)
        && boolean(o.value(u"accepted"_s), p.accepted) && boolean(o.value(u"tour"_s), p.tour)
        && boolean(o.value(u"saveHistory"_s), p.saveHistory) && string(o.value(u"uiLanguage"_s), p.uiLanguage)
        && strings(o.value(u"subscriptions"_s), p.subscriptions) && integer(o.value(u"interval"_s), p.interval);
}

// The object test comes first and stops the chain for other types.
bool facts(const QJsonValue& value, MediaFacts& out)
{
    return value.isObject() && string(value.toObject().value(u"summary"_s), out.summary);
}

bool item(const QJsonValue& value, Item& out)
{
    if (!value.isObject())
        return false;
    const QJsonObject o = value.toObject();
    QString phaseText;
    if (!uuid(o.value(u"id"_s), out.id) || !string(o.value(u"link"_s), out.link)
        || !string(o.value(u"title"_s), out.title) || !options(o.value(u"options"_s), out.options)
        || !string(o.value(u"phase"_s), phaseText))
        return false;
    // A phase has to be a string and also a name that phaseFromString knows; an unknown name
    // refuses the item rather than falling back to a default.
    const std::optional<Phase> phase = phaseFromString(phaseText);
    if (!phase)
        return false;
    out.phase = *phase;
    return string(o.value(u"detail"_s), out.detail) && optional(o, u"progress"_s, out.progress, number)
        && optional(o, u"lastFile"_s, out.lastFile, string) && integer(o.value(u"count"_s), out.count)
        && optional(o, u"subscribed"_s, out.subscribed, boolean) && optional(o, u"tool"_s, out.tool, string)
        && optional(o, u"artist"_s, out.artist, string) && optional(o, u"profile"_s, out.profile, string)
        && optional(o, u"facts"_s, out.facts, facts);
}

// One bad item refuses the whole session, which also discards whatever the readers had half
// filled. Keys that no reader asks for are ignored.
std::optional<Library::Session> session(const QJsonObject& o)
{
    Library::Session out;
    const QJsonValue items = o.value(u"items"_s);
    if (!items.isArray())
        return std::nullopt;
    for (const QJsonValue& entry : items.toArray()) {
        // The item is appended first and filled in place.
        out.items.emplaceBack();
        if (!item(entry, out.items.last()))
            return std::nullopt;
    }
    if (!options(o.value(u"options"_s), out.options))
        return std::nullopt;
    const QJsonValue prefs = o.value(u"preferences"_s);
    // Missing or null preferences leave the defaults of a new Session, while preferences that are
    // present must be valid in full.
    if (!prefs.isUndefined() && !prefs.isNull() && !preferences(prefs, out.preferences))
        return std::nullopt;
    return out;
}

} // namespace reference

// Stricter than ==, which takes 0.0 and -0.0 as equal; here the sign and the last bit count too.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void checkSame(const Item& a, const Item& b)
{
    FUZZ_CHECK(a.id == b.id);
    FUZZ_CHECK(a.link == b.link);
    FUZZ_CHECK(a.title == b.title);
    FUZZ_CHECK(a.options == b.options);
    FUZZ_CHECK(a.phase == b.phase);
    FUZZ_CHECK(a.detail == b.detail);
    // Comes before the values are compared, so that b is known to hold a progress whenever a does.
    FUZZ_CHECK(a.progress.has_value() == b.progress.has_value());
    if (a.progress)
        FUZZ_CHECK(sameBits(*a.progress, *b.progress));
    FUZZ_CHECK(a.lastFile == b.lastFile);
    FUZZ_CHECK(a.count == b.count);
    FUZZ_CHECK(a.subscribed == b.subscribed);
    FUZZ_CHECK(a.tool == b.tool);
    FUZZ_CHECK(a.artist == b.artist);
    FUZZ_CHECK(a.profile == b.profile);
    FUZZ_CHECK(a.facts == b.facts);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    const std::optional<Library::Session> loaded = historyfile::decode(bytes);

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    const bool parsed = error.error == QJsonParseError::NoError && document.isObject();
    // An array at the top level parses without error but is no history, so the decoder must refuse
    // it just like broken JSON.
    if (!parsed) {
        FUZZ_CHECK(!loaded);
        return 0;
    }
    // Duplicates are searched in the raw bytes because the parser's objects keep a single value
    // per key and no longer show the repetition. The search runs only at this point, since the
    // scanner depends on text the parser has accepted.
    const std::optional<Library::Session> expected = duplicates::found(bytes)
        ? std::nullopt
        : reference::session(document.object());
    // Both readers must agree on refusing as well as on loading; past this check one test of
    // loaded covers both.
    FUZZ_CHECK(loaded.has_value() == expected.has_value());
    if (!loaded)
        return 0;
    // Equal sizes keep the index below valid for both lists, and items are compared in file order.
    FUZZ_CHECK(loaded->items.size() == expected->items.size());
    for (qsizetype index = 0; index < loaded->items.size(); ++index)
        checkSame(loaded->items.at(index), expected->items.at(index));
    FUZZ_CHECK(loaded->options == expected->options);
    FUZZ_CHECK(loaded->preferences == expected->preferences);
    return 0;
}
