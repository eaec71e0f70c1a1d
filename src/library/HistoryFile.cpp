#include "HistoryFile.h"

#include "JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>

namespace HistoryFile {

namespace {

constexpr int finishedKept = 100;

// Each reader below returns false when the key is missing (where required) or holds the
// wrong JSON type; the caller then gives up on the whole file.

bool readString(const QJsonObject& object, const QString& key, QString& out)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool readBool(const QJsonObject& object, const QString& key, bool& out)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        return false;
    out = value.toBool();
    return true;
}

// A JSON number with an integral value that fits a signed 64-bit integer. The parser keeps
// plain digits exact and turns integral doubles (2.0, 1e2) into integers itself; what stays
// a double has a fraction or lies outside the range.
bool toInteger(const QJsonValue& value, qint64& out)
{
    if (!value.isDouble())
        return false;
    const QVariant variant = value.toVariant();
    if (variant.typeId() != QMetaType::LongLong)
        return false;
    // The parser clamps negative numbers beyond the range to the smallest value instead of
    // refusing them, so that value cannot be told apart from an overflow; no field uses it.
    const qint64 number = variant.toLongLong();
    if (number == std::numeric_limits<qint64>::min())
        return false;
    out = number;
    return true;
}

bool readInteger(const QJsonObject& object, const QString& key, qint64& out)
{
    return toInteger(object.value(key), out);
}

// Missing and null both mean no value; anything else must have the right type.
template <typename T, typename Read>
bool readOptional(const QJsonObject& object, const QString& key, std::optional<T>& out, Read read)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    T decoded{};
    if (!read(value, decoded))
        return false;
    out = std::move(decoded);
    return true;
}

bool stringValue(const QJsonValue& value, QString& out)
{
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool boolValue(const QJsonValue& value, bool& out)
{
    if (!value.isBool())
        return false;
    out = value.toBool();
    return true;
}

bool numberValue(const QJsonValue& value, double& out)
{
    if (!value.isDouble())
        return false;
    out = value.toDouble();
    return true;
}

bool factsValue(const QJsonValue& value, MediaFacts& out)
{
    if (!value.isObject())
        return false;
    return readString(value.toObject(), QStringLiteral("summary"), out.summary);
}

bool stringList(const QJsonValue& value, QStringList& out)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    out.clear();
    out.reserve(array.size());
    for (const QJsonValue& entry : array) {
        if (!entry.isString())
            return false;
        out.append(entry.toString());
    }
    return true;
}

bool isHex(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Only the standard 8-4-4-4-12 form, in either case; no braces, no other spelling.
std::optional<QUuid> uuidFromText(const QString& text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (int index = 0; index < 36; ++index) {
        const QChar c = text.at(index);
        const bool dash = index == 8 || index == 13 || index == 18 || index == 23;
        if (dash ? c != QLatin1Char('-') : !isHex(c))
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

std::optional<Tuning> decodeTuning(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    Tuning t;
    const bool ok = readString(o, QStringLiteral("container"), t.container)
        && readString(o, QStringLiteral("device"), t.device)
        && readString(o, QStringLiteral("codec"), t.codec)
        && readInteger(o, QStringLiteral("fps"), t.fps)
        && readString(o, QStringLiteral("spatial"), t.spatial)
        && readInteger(o, QStringLiteral("bitrate"), t.bitrate)
        && readString(o, QStringLiteral("audioFormat"), t.audioFormat)
        && readString(o, QStringLiteral("language"), t.language)
        && readBool(o, QStringLiteral("extraTracks"), t.extraTracks)
        && readBool(o, QStringLiteral("embed"), t.embed)
        && readBool(o, QStringLiteral("subfolders"), t.subfolders)
        && readBool(o, QStringLiteral("numbering"), t.numbering)
        && readBool(o, QStringLiteral("skip"), t.skip)
        && readBool(o, QStringLiteral("m3u"), t.m3u)
        && readBool(o, QStringLiteral("metadata"), t.metadata)
        && readInteger(o, QStringLiteral("rate"), t.rate)
        && readInteger(o, QStringLiteral("retries"), t.retries)
        && readBool(o, QStringLiteral("modern"), t.modern);
    if (!ok)
        return std::nullopt;
    return t;
}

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
    if (item.facts) {
        w.key("facts").open();
        w.key("summary").text(item.facts->summary);
        w.close();
    }
    w.close();
}

} // namespace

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

std::optional<TransferOptions> decodeOptions(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    TransferOptions options;
    const bool ok = readInteger(o, QStringLiteral("quality"), options.quality)
        && readBool(o, QStringLiteral("mp3"), options.mp3)
        && readBool(o, QStringLiteral("playlist"), options.playlist)
        && readString(o, QStringLiteral("subtitles"), options.subtitles)
        && readString(o, QStringLiteral("directory"), options.directory);
    if (!ok)
        return std::nullopt;
    const QJsonValue tuning = o.value(QStringLiteral("tuning"));
    if (tuning.isUndefined() || tuning.isNull()) {
        options.tuning.reset();
    } else {
        options.tuning = decodeTuning(tuning);
        if (!options.tuning)
            return std::nullopt;
    }
    return options;
}

QJsonObject encodePreferences(const Preferences& p)
{
    QJsonObject seen;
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

std::optional<Preferences> decodePreferences(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    Preferences p;

    const QJsonValue seen = o.value(QStringLiteral("seen"));
    if (!seen.isObject())
        return std::nullopt;
    const QJsonObject seenObject = seen.toObject();
    for (auto it = seenObject.constBegin(); it != seenObject.constEnd(); ++it) {
        QStringList ids;
        if (!stringList(it.value(), ids))
            return std::nullopt;
        p.seen.insert(it.key(), ids);
    }

    const bool ok = readInteger(o, QStringLiteral("parallel"), p.parallel)
        && readBool(o, QStringLiteral("smart"), p.smart)
        && readBool(o, QStringLiteral("background"), p.background)
        && readBool(o, QStringLiteral("awake"), p.awake)
        && readBool(o, QStringLiteral("confirm"), p.confirm)
        && readBool(o, QStringLiteral("removeSaved"), p.removeSaved)
        && readBool(o, QStringLiteral("notify"), p.notify)
        && readBool(o, QStringLiteral("failure"), p.failure)
        && readBool(o, QStringLiteral("sound"), p.sound)
        && readBool(o, QStringLiteral("tools"), p.tools)
        && readBool(o, QStringLiteral("accepted"), p.accepted)
        && readBool(o, QStringLiteral("tour"), p.tour)
        && readBool(o, QStringLiteral("saveHistory"), p.saveHistory)
        && readString(o, QStringLiteral("uiLanguage"), p.uiLanguage)
        && stringList(o.value(QStringLiteral("subscriptions")), p.subscriptions)
        && readInteger(o, QStringLiteral("interval"), p.interval);
    if (!ok)
        return std::nullopt;
    return p;
}

QJsonObject encodeItem(const Item& item)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), item.id.toString(QUuid::WithoutBraces).toUpper());
    o.insert(QStringLiteral("link"), item.link);
    o.insert(QStringLiteral("title"), item.title);
    o.insert(QStringLiteral("options"), encodeOptions(item.options));
    o.insert(QStringLiteral("phase"), toString(item.phase));
    o.insert(QStringLiteral("detail"), item.detail);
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

std::optional<Item> decodeItem(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    Item item;

    QString text;
    if (!readString(o, QStringLiteral("id"), text))
        return std::nullopt;
    const std::optional<QUuid> id = uuidFromText(text);
    if (!id)
        return std::nullopt;
    item.id = *id;

    if (!readString(o, QStringLiteral("link"), item.link)
        || !readString(o, QStringLiteral("title"), item.title))
        return std::nullopt;

    std::optional<TransferOptions> options = decodeOptions(o.value(QStringLiteral("options")));
    if (!options)
        return std::nullopt;
    item.options = std::move(*options);

    if (!readString(o, QStringLiteral("phase"), text))
        return std::nullopt;
    const std::optional<Phase> phase = phaseFromString(text);
    if (!phase)
        return std::nullopt;
    item.phase = *phase;

    const bool ok = readString(o, QStringLiteral("detail"), item.detail)
        && readOptional(o, QStringLiteral("progress"), item.progress, numberValue)
        && readOptional(o, QStringLiteral("lastFile"), item.lastFile, stringValue)
        && readInteger(o, QStringLiteral("count"), item.count)
        && readOptional(o, QStringLiteral("subscribed"), item.subscribed, boolValue)
        && readOptional(o, QStringLiteral("tool"), item.tool, stringValue)
        && readOptional(o, QStringLiteral("artist"), item.artist, stringValue)
        && readOptional(o, QStringLiteral("profile"), item.profile, stringValue)
        && readOptional(o, QStringLiteral("facts"), item.facts, factsValue);
    if (!ok)
        return std::nullopt;
    return item;
}

QByteArray encode(const Library::Session& session)
{
    // About 300 bytes per job; a good guess saves the copies of a growing buffer.
    Writer w(4096 + session.items.size() * 320);
    w.open();
    w.key("items").openArray();
    for (const Item& item : session.items) {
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

std::optional<Library::Session> decode(const QByteArray& bytes)
{
    // The parser refuses invalid UTF-8 and nesting deeper than its fixed limit, so neither
    // reaches the decoding below.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    if (text::hasDuplicateKeys(bytes))
        return std::nullopt;
    const QJsonObject o = document.object();

    Library::Session session;
    const QJsonValue items = o.value(QStringLiteral("items"));
    if (!items.isArray())
        return std::nullopt;
    const QJsonArray array = items.toArray();
    session.items.reserve(array.size());
    for (const QJsonValue& entry : array) {
        std::optional<Item> item = decodeItem(entry);
        if (!item)
            return std::nullopt;
        session.items.append(std::move(*item));
    }

    std::optional<TransferOptions> options = decodeOptions(o.value(QStringLiteral("options")));
    if (!options)
        return std::nullopt;
    session.options = std::move(*options);

    const QJsonValue preferences = o.value(QStringLiteral("preferences"));
    if (!preferences.isUndefined() && !preferences.isNull()) {
        std::optional<Preferences> decoded = decodePreferences(preferences);
        if (!decoded)
            return std::nullopt;
        session.preferences = std::move(*decoded);
    }
    return session;
}

QString interruptedDetail()
{
    return QStringLiteral("Interrupted · Retry to continue");
}

bool isInterrupted(const Item& item)
{
    return item.phase == Phase::stopped && item.detail == interruptedDetail();
}

QList<Item> kept(const QList<Item>& items, bool saveHistory)
{
    QList<Item> result;
    if (!saveHistory)
        return result;
    // Interrupted jobs are unfinished work: like busy ones they stay until the user acts.
    const auto counts = [](const Item& item) { return !isBusy(item.phase) && !isInterrupted(item); };
    // Usually everything is kept; then the list is shared instead of copied item by item.
    const auto finishedTotal = std::count_if(items.cbegin(), items.cend(), counts);
    if (finishedTotal <= finishedKept)
        return items;
    int finished = 0;
    for (const Item& item : items) {
        if (!counts(item)) {
            result.append(item);
        } else if (finished < finishedKept) {
            result.append(item);
            ++finished;
        }
    }
    return result;
}

} // namespace HistoryFile
