/*
 * Converts the saved session of jobs, options and preferences to JSON and back, and picks the jobs
 * worth keeping. encode streams the session through a Writer; decode fills a new Session through a
 * Reader and gives nothing at all if any part is refused. The functions that return a QJsonObject
 * build the same members as a tree and are not part of that path. A member's name therefore stands
 * in a write function, an encode function and the names table of a read function, and the three
 * must agree.
 */
#include "HistoryFile.h"

#include "JsonReader.h"
#include "JsonText.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

namespace historyfile {

namespace {

// Limits finished jobs only; kept() does not count busy or interrupted ones.
constexpr int finishedKept = 100;

// The keys must stay the same as those in writeTuning and readTuning.
QJsonObject encodeTuning(const Tuning& t)
{
    QJsonObject o;
    o.insert(QStringLiteral("container"), t.container);
    o.insert(QStringLiteral("device"), t.device);
    o.insert(QStringLiteral("codec"), t.codec);
    o.insert(QStringLiteral("fps"), t.fps);
    o.insert(QStringLiteral("spatial"), t.spatial);
    o.insert(QStringLiteral("bitrate"), t.bitrate);
    o.insert(QStringLiteral("audioFormat"), t.audioFormat);
    o.insert(QStringLiteral("language"), t.language);
    o.insert(QStringLiteral("extraTracks"), t.extraTracks);
    o.insert(QStringLiteral("embed"), t.embed);
    o.insert(QStringLiteral("subfolders"), t.subfolders);
    o.insert(QStringLiteral("numbering"), t.numbering);
    o.insert(QStringLiteral("skip"), t.skip);
    o.insert(QStringLiteral("m3u"), t.m3u);
    o.insert(QStringLiteral("metadata"), t.metadata);
    o.insert(QStringLiteral("rate"), t.rate);
    o.insert(QStringLiteral("retries"), t.retries);
    o.insert(QStringLiteral("modern"), t.modern);
    return o;
}

using text::Writer;

// Writes all 18 members without exception, because readTuning refuses an object that lacks one.
void writeTuning(Writer& w, const Tuning& t)
{
    w.open();
    w.key("container").text(t.container);
    w.key("device").text(t.device);
    w.key("codec").text(t.codec);
    w.key("fps").integer(t.fps);
    w.key("spatial").text(t.spatial);
    w.key("bitrate").integer(t.bitrate);
    w.key("audioFormat").text(t.audioFormat);
    w.key("language").text(t.language);
    w.key("extraTracks").boolean(t.extraTracks);
    w.key("embed").boolean(t.embed);
    w.key("subfolders").boolean(t.subfolders);
    w.key("numbering").boolean(t.numbering);
    w.key("skip").boolean(t.skip);
    w.key("m3u").boolean(t.m3u);
    w.key("metadata").boolean(t.metadata);
    w.key("rate").integer(t.rate);
    w.key("retries").integer(t.retries);
    w.key("modern").boolean(t.modern);
    w.close();
}

void writeOptions(Writer& w, const TransferOptions& o)
{
    w.open();
    w.key("quality").integer(o.quality);
    w.key("mp3").boolean(o.mp3);
    w.key("playlist").boolean(o.playlist);
    w.key("subtitles").text(o.subtitles);
    w.key("directory").text(o.directory);
    // An absent tuning is left out rather than written with default values, so after reading it is
    // absent again.
    if (o.tuning) {
        w.key("tuning");
        writeTuning(w, *o.tuning);
    }
    w.close();
}

void writePreferences(Writer& w, const Preferences& p)
{
    w.open();
    w.key("seen").open();
    for (auto it = p.seen.constBegin(); it != p.seen.constEnd(); ++it) {
        // These keys are channels known only at run time, so each is written as a JSON text and
        // the colon is added by hand. The key() call without a name also stands before each array
        // element in encode.
        w.key();
        w.text(it.key());
        w.raw(':');
        w.texts(it.value());
    }
    w.close();
    w.key("parallel").integer(p.parallel);
    w.key("smart").boolean(p.smart);
    w.key("background").boolean(p.background);
    w.key("awake").boolean(p.awake);
    w.key("confirm").boolean(p.confirm);
    w.key("removeSaved").boolean(p.removeSaved);
    w.key("notify").boolean(p.notify);
    w.key("failure").boolean(p.failure);
    w.key("sound").boolean(p.sound);
    w.key("tools").boolean(p.tools);
    w.key("accepted").boolean(p.accepted);
    w.key("tour").boolean(p.tour);
    w.key("saveHistory").boolean(p.saveHistory);
    w.key("uiLanguage").text(p.uiLanguage);
    w.key("subscriptions").texts(p.subscriptions);
    w.key("interval").integer(p.interval);
    w.close();
}

// JSON has no spelling for these; a fraction that is not a number is no fraction.
bool writable(double value)
{
    return std::isfinite(value);
}

// The members written without a condition are the ones readItem requires. An optional one is left
// out when it has no value, and reading then leaves it unset.
void writeItem(Writer& w, const Item& item)
{
    w.open();
    w.key("id").uuid(item.id);
    w.key("link").text(item.link);
    w.key("title").text(item.title);
    w.key("options");
    writeOptions(w, item.options);
    w.key("phase").text(toString(item.phase));
    w.key("detail").text(item.detail);
    // An infinite or NaN progress is left out, so the job comes back without progress instead of
    // making the file unreadable.
    if (item.progress && writable(*item.progress))
        w.key("progress").number(*item.progress);
    if (item.lastFile)
        w.key("lastFile").text(*item.lastFile);
    w.key("count").integer(item.count);
    if (item.subscribed)
        w.key("subscribed").boolean(*item.subscribed);
    if (item.tool)
        w.key("tool").text(*item.tool);
    if (item.artist)
        w.key("artist").text(*item.artist);
    if (item.profile)
        w.key("profile").text(*item.profile);
    // Facts are an object of their own, even with one member, and readFacts requires its summary.
    if (item.facts) {
        w.key("facts").open();
        w.key("summary").text(item.facts->summary);
        w.close();
    }
    w.close();
}

// Reading. Each object's members come in any order; unknown ones are skipped (but checked),
// a known one twice, a missing required one or one of the wrong JSON type refuses the file.

using text::Reader;

// One bit per field index: bit(0) is 1, bit(5) is 32. Subtracting one from bit(n) gives a mask of
// the n fields below it, so bit(5) - 1 is 31, fields 0 to 4.
constexpr quint32 bit(int field)
{
    return quint32(1) << field;
}

// Reads the members of an object whose names are `names`; onField(index) reads a known one.
template <size_t N, typename OnField>
bool readFields(Reader& r, const std::string_view (&names)[N], quint32 required, OnField&& onField)
{
    // The fields are tracked in 32 bits, and shifting by 32 or more would be undefined.
    static_assert(N <= 32);
    // Collects the bits of the members met so far. It serves both the test for doubles and the
    // final test for missing members.
    quint32 seen = 0;
    int hint = 0;
    const bool read = r.object([&](const Reader::Key& key) {
        // A negative index means the name is not in the table. Otherwise the index is the position
        // in names, which is also the case number in the caller's switch.
        const int field = r.match(key, names, hint);
        if (field < 0)
            return r.unknownMember(key);
        if (seen & bit(field))
            return false;
        // Marked before the value is read; if the value is then refused, the whole object is, so
        // the early mark does no harm.
        seen |= bit(field);
        return onField(field);
    });
    // Tested after the whole object, since members may come in any order. With required 31 and
    // seen 15, field 4 is missing and the object is refused. Optional fields are not in the mask,
    // so their absence passes.
    return read && ((seen & required) == required || r.fail());
}

bool readTuning(Reader& r, Tuning& t)
{
    // The order fixes the case numbers below. Inserting a name in the middle shifts the later
    // ones, so the switch has to change with it.
    static constexpr std::string_view names[] = {
        "container", "device", "codec", "fps", "spatial", "bitrate", "audioFormat", "language",
        "extraTracks", "embed", "subfolders", "numbering", "skip", "m3u", "metadata", "rate",
        "retries", "modern"};
    // Makes all 18 members required: bit(18) - 1 sets the bits 0 to 17. A new member added under
    // this mask would make files written before it unreadable, and with them the whole session.
    return readFields(r, names, bit(std::size(names)) - 1, [&](int field) {
        switch (field) {
        case 0: return r.sharedString(t.container);
        case 1: return r.sharedString(t.device);
        case 2: return r.sharedString(t.codec);
        case 3: return r.integer(t.fps);
        case 4: return r.sharedString(t.spatial);
        case 5: return r.integer(t.bitrate);
        case 6: return r.sharedString(t.audioFormat);
        case 7: return r.sharedString(t.language);
        case 8: return r.boolean(t.extraTracks);
        case 9: return r.boolean(t.embed);
        case 10: return r.boolean(t.subfolders);
        case 11: return r.boolean(t.numbering);
        case 12: return r.boolean(t.skip);
        case 13: return r.boolean(t.m3u);
        case 14: return r.boolean(t.metadata);
        case 15: return r.integer(t.rate);
        case 16: return r.integer(t.retries);
        // The default stands for the last name. A name appended to the table needs its own case,
        // or its value would be read into this field.
        default: return r.boolean(t.modern);
        }
    });
}

bool readOptions(Reader& r, TransferOptions& o)
{
    static constexpr std::string_view names[] = {"quality", "mp3", "playlist", "subtitles", "directory",
                                                 "tuning"};
    // Only the first five are required; tuning, index 5, may be missing.
    return readFields(r, names, bit(5) - 1, [&](int field) {
        switch (field) {
        case 0: return r.integer(o.quality);
        case 1: return r.boolean(o.mp3);
        case 2: return r.boolean(o.playlist);
        case 3: return r.sharedString(o.subtitles);
        case 4: return r.sharedString(o.directory);
        // The Reader hands over the Tuning inside the optional, so readTuning fills it in place.
        default: return r.optional(o.tuning, [&](Tuning& t) { return readTuning(r, t); });
        }
    });
}

bool readStrings(Reader& r, QStringList& out)
{
    // Entries are appended, so anything already in the list, such as default values, has to go
    // first.
    out.clear();
    return r.array([&] {
        QString entry;
        // One entry that is not a string refuses the whole list, and through it the file.
        if (!r.string(entry))
            return false;
        out.append(std::move(entry));
        return true;
    });
}

bool readPreferences(Reader& r, Preferences& p)
{
    // The same 17 names as in writePreferences, and all of them are required. The preferences
    // object as a whole may be missing, but one that is present has to be complete.
    static constexpr std::string_view names[] = {
        "seen", "parallel", "smart", "background", "awake", "confirm", "removeSaved", "notify",
        "failure", "sound", "tools", "accepted", "tour", "saveHistory", "uiLanguage",
        "subscriptions", "interval"};
    // Unlike the other objects this one has no fixed names, so readFields cannot read it.
    const auto seen = [&] {
        return r.object([&](const Reader::Key& key) {
            // The channels are the map's keys, checked for doubles like any other.
            r.noteKey(key);
            QStringList ids;
            if (!readStrings(r, ids))
                return false;
            // Stored after its list was read in full, so a refused list adds no entry.
            p.seen.insert(r.keyText(key), ids);
            return true;
        });
    };
    return readFields(r, names, bit(std::size(names)) - 1, [&](int field) {
        switch (field) {
        case 0: return seen();
        case 1: return r.integer(p.parallel);
        case 2: return r.boolean(p.smart);
        case 3: return r.boolean(p.background);
        case 4: return r.boolean(p.awake);
        case 5: return r.boolean(p.confirm);
        case 6: return r.boolean(p.removeSaved);
        case 7: return r.boolean(p.notify);
        case 8: return r.boolean(p.failure);
        case 9: return r.boolean(p.sound);
        case 10: return r.boolean(p.tools);
        case 11: return r.boolean(p.accepted);
        case 12: return r.boolean(p.tour);
        case 13: return r.boolean(p.saveHistory);
        case 14: return r.string(p.uiLanguage);
        // Order and repeated entries are kept as they stand in the file.
        case 15: return readStrings(r, p.subscriptions);
        default: return r.integer(p.interval);
        }
    });
}

// With a single name the index needs no switch: a known member can only be the summary.
bool readFacts(Reader& r, MediaFacts& facts)
{
    static constexpr std::string_view names[] = {"summary"};
    return readFields(r, names, bit(0), [&](int) { return r.string(facts.summary); });
}

bool readItem(Reader& r, Item& item)
{
    // Must list every name that writeItem can write. One missing here would be skipped as unknown,
    // and its value would be lost without an error.
    static constexpr std::string_view names[] = {
        "id", "link", "title", "options", "phase", "detail", "progress", "lastFile", "count",
        "subscribed", "tool", "artist", "profile", "facts"};
    // Fields 0 to 5 and the count, index 8. The others are those writeItem may leave out.
    constexpr quint32 required = bit(0) | bit(1) | bit(2) | bit(3) | bit(4) | bit(5) | bit(8);
    return readFields(r, names, required, [&](int field) {
        switch (field) {
        case 0: return r.uuid(item.id);
        case 1: return r.string(item.link);
        case 2: return r.string(item.title);
        case 3: return readOptions(r, item.options);
        // The phase is stored as text, so it is read into a local first and then converted.
        case 4: {
            QString text;
            if (!r.sharedString(text))
                return false;
            // A phase name this program does not know refuses the file; it is not replaced by a
            // default.
            const std::optional<Phase> phase = phaseFromString(text);
            if (!phase)
                return r.fail();
            item.phase = *phase;
            return true;
        }
        case 5: return r.sharedString(item.detail);
        // The lambda gets the value inside the optional, so the number is read in place. The
        // optional members below work the same way.
        case 6: return r.optional(item.progress, [&](double& value) { return r.real(value); });
        case 7: return r.optional(item.lastFile, [&](QString& value) { return r.string(value); });
        case 8: return r.integer(item.count);
        case 9: return r.optional(item.subscribed, [&](bool& value) { return r.boolean(value); });
        case 10: return r.optional(item.tool, [&](QString& value) { return r.sharedString(value); });
        case 11: return r.optional(item.artist, [&](QString& value) { return r.sharedString(value); });
        case 12: return r.optional(item.profile, [&](QString& value) { return r.sharedString(value); });
        default: return r.optional(item.facts, [&](MediaFacts& value) { return readFacts(r, value); });
        }
    });
}

} // namespace

// Builds the members of writeOptions as a tree, with the same rule for an absent tuning.
QJsonObject encodeOptions(const TransferOptions& options)
{
    QJsonObject o;
    o.insert(QStringLiteral("quality"), options.quality);
    o.insert(QStringLiteral("mp3"), options.mp3);
    o.insert(QStringLiteral("playlist"), options.playlist);
    o.insert(QStringLiteral("subtitles"), options.subtitles);
    o.insert(QStringLiteral("directory"), options.directory);
    if (options.tuning)
        o.insert(QStringLiteral("tuning"), encodeTuning(*options.tuning));
    return o;
}

// Has to follow writePreferences member by member; a setting added to one belongs in the other.
QJsonObject encodePreferences(const Preferences& p)
{
    QJsonObject seen;
    // Channels become plain members of the object, each with an array of its ids, the same shape
    // that writePreferences gives them.
    for (auto it = p.seen.constBegin(); it != p.seen.constEnd(); ++it)
        seen.insert(it.key(), QJsonArray::fromStringList(it.value()));

    QJsonObject o;
    o.insert(QStringLiteral("seen"), seen);
    o.insert(QStringLiteral("parallel"), p.parallel);
    o.insert(QStringLiteral("smart"), p.smart);
    o.insert(QStringLiteral("background"), p.background);
    o.insert(QStringLiteral("awake"), p.awake);
    o.insert(QStringLiteral("confirm"), p.confirm);
    o.insert(QStringLiteral("removeSaved"), p.removeSaved);
    o.insert(QStringLiteral("notify"), p.notify);
    o.insert(QStringLiteral("failure"), p.failure);
    o.insert(QStringLiteral("sound"), p.sound);
    o.insert(QStringLiteral("tools"), p.tools);
    o.insert(QStringLiteral("accepted"), p.accepted);
    o.insert(QStringLiteral("tour"), p.tour);
    o.insert(QStringLiteral("saveHistory"), p.saveHistory);
    o.insert(QStringLiteral("uiLanguage"), p.uiLanguage);
    o.insert(QStringLiteral("subscriptions"), QJsonArray::fromStringList(p.subscriptions));
    o.insert(QStringLiteral("interval"), p.interval);
    return o;
}

// The counterpart of writeItem, with the same members left out when they have no value.
QJsonObject encodeItem(const Item& item)
{
    QJsonObject o;
    // Qt writes the digits in lower case, so code that compares ids as text has to use the same
    // upper-case form without braces.
    o.insert(QStringLiteral("id"), item.id.toString(QUuid::WithoutBraces).toUpper());
    o.insert(QStringLiteral("link"), item.link);
    o.insert(QStringLiteral("title"), item.title);
    o.insert(QStringLiteral("options"), encodeOptions(item.options));
    o.insert(QStringLiteral("phase"), toString(item.phase));
    o.insert(QStringLiteral("detail"), item.detail);
    // A QJsonObject would store a NaN or infinite number as null, so the same test as in writeItem
    // leaves it out.
    if (item.progress && writable(*item.progress))
        o.insert(QStringLiteral("progress"), *item.progress);
    if (item.lastFile)
        o.insert(QStringLiteral("lastFile"), *item.lastFile);
    o.insert(QStringLiteral("count"), item.count);
    if (item.subscribed)
        o.insert(QStringLiteral("subscribed"), *item.subscribed);
    if (item.tool)
        o.insert(QStringLiteral("tool"), *item.tool);
    if (item.artist)
        o.insert(QStringLiteral("artist"), *item.artist);
    if (item.profile)
        o.insert(QStringLiteral("profile"), *item.profile);
    if (item.facts) {
        QJsonObject facts;
        facts.insert(QStringLiteral("summary"), item.facts->summary);
        o.insert(QStringLiteral("facts"), facts);
    }
    return o;
}

// Writes the items first, then options and preferences. All three are written each time, although
// decode accepts a file without preferences.
QByteArray encode(const Library::Session& session)
{
    // About 300 bytes per job; a good guess saves the copies of a growing buffer.
    Writer w(4096 + session.items.size() * 320);
    w.open();
    w.key("items").openArray();
    for (const Item& item : session.items) {
        // No name here, because array elements have none; writeItem then writes the object itself.
        w.key();
        writeItem(w, item);
    }
    w.closeArray();
    w.key("options");
    writeOptions(w, session.options);
    w.key("preferences");
    writePreferences(w, session.preferences);
    w.close();
    return w.take();
}

// All or nothing: the caller gets a complete session or none, never the jobs read before an error.
std::optional<Library::Session> decode(const QByteArray& bytes)
{
    Reader r(bytes);
    Library::Session session;
    static constexpr std::string_view names[] = {"items", "options", "preferences"};
    const bool read = r.document([&] {
        // Items and options are required, bits 0 and 1; preferences are not in the mask.
        return readFields(r, names, bit(0) | bit(1), [&](int field) {
            switch (field) {
            case 0:
                return r.array([&] {
                    // The new item is appended first and filled in place, which saves a move. If
                    // reading it fails, the half-filled item is dropped together with the session.
                    session.items.emplaceBack();
                    return readItem(r, session.items.last());
                });
            case 1: return readOptions(r, session.options);
            default:
                // Missing and null both mean the defaults.
                return r.null() || (!r.failed() && readPreferences(r, session.preferences));
            }
        });
    });
    // Covers every refusal from the nested readers, since each one passes its false upwards.
    if (!read)
        return std::nullopt;
    return session;
}

// Also serves as a marker: isInterrupted compares a job's detail with this text. If the wording
// changes, jobs saved with the old one no longer count as interrupted and fall under the limit for
// finished jobs.
QString interruptedDetail()
{
    return QStringLiteral("Interrupted · Retry to continue");
}

// Both conditions are needed: a job stopped for another reason has the same phase but a different
// detail.
bool isInterrupted(const Item& item)
{
    return item.phase == Phase::stopped && item.detail == interruptedDetail();
}

// Chooses the jobs to keep without changing their order. Of 130 jobs with 5 busy or interrupted,
// 125 count as finished; the first 100 of those stay and the last 25 go, which leaves 105.
QList<Item> kept(const QList<Item>& items, bool saveHistory)
{
    QList<Item> result;
    // Without history nothing is kept, not even busy or interrupted jobs.
    if (!saveHistory)
        return result;
    // Interrupted jobs are unfinished work: like busy ones they stay until the user acts.
    const auto counts = [](const Item& item) { return !isBusy(item.phase) && !isInterrupted(item); };
    // Usually everything is kept; then the list is shared instead of copied item by item.
    const auto finishedTotal = std::count_if(items.cbegin(), items.cend(), counts);
    // Exactly 100 finished jobs still fit, so the list is returned as it is.
    if (finishedTotal <= finishedKept)
        return items;
    int finished = 0;
    for (const Item& item : items) {
        // Unfinished jobs are taken wherever they stand, even after the limit is reached, so the
        // loop cannot stop early.
        if (!counts(item)) {
            result.append(item);
        } else if (finished < finishedKept) {
            // Counted from the front, so the finished jobs nearest the start of the list are the
            // ones that stay.
            result.append(item);
            ++finished;
        }
    }
    return result;
}

} // namespace historyfile
