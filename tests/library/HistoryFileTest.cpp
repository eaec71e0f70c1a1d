/*
 * Exercises the encoder and decoder of the history file, and the Library that loads and saves
 * through them. A complete session is encoded and parsed into a JSON document, which helpers then
 * change at one path at a time; tables of fields and kinds turn that into a long list of damaged
 * files. The fixture gives its tests a temporary folder, in which they write a file, construct a
 * Library on it and look at what was loaded, warned about or written back. The closing tests feed
 * the same bytes to the project's reader and to Qt's JSON parser and require the same verdict and
 * the same values.
 */
#include "library/HistoryFile.h"
#include "library/JsonText.h"
#include "library/Library.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Expected when something is there but cannot be loaded. It goes together with readOnly(), and the
// text has to match the library's own word for word.
const QString unavailable =
    QStringLiteral("History is unavailable. Your original history file has been preserved.");
// Expected when a save fails on a history that was loaded or started normally. Here readOnly()
// stays false, so a later persist() can still succeed and clear the warning.
const QString cannotSave =
    QStringLiteral("Could not save history. Check free space and folder permissions.");

// Replaces just the factory for transfers; the other members of the environment keep their
// defaults.
Library::Environment quietEnvironment()
{
    Library::Environment environment;
    // No test here starts a job; a factory that makes nothing keeps the real one out.
    environment.make = [](const QString&, const TransferOptions&, TransferCallback) {
        return std::shared_ptr<RunningTransfer>();
    };
    return environment;
}

// Compares field by field, so a failure names the field, and uses EXPECT so that one difference
// does not hide the next. A field added to Item needs a line here, or the round trip tests will
// not notice when it gets lost.
void expectSameItem(const Item& a, const Item& b)
{
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.link, b.link);
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.options, b.options);
    EXPECT_EQ(a.phase, b.phase);
    EXPECT_EQ(a.detail, b.detail);
    EXPECT_EQ(a.progress, b.progress);
    EXPECT_EQ(a.lastFile, b.lastFile);
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.subscribed, b.subscribed);
    EXPECT_EQ(a.tool, b.tool);
    EXPECT_EQ(a.artist, b.artist);
    EXPECT_EQ(a.profile, b.profile);
    EXPECT_EQ(a.facts, b.facts);
}

// Gives each item a fresh random id, so tests can follow items by id even when the rest is equal.
// The optional fields stay unset except subscribed, which is set to false; a test that wants its
// key left out of the file has to reset it.
Item makeItem(Phase phase, const QString& title = QStringLiteral("Video"))
{
    Item item;
    item.id = QUuid::createUuid();
    item.link = QStringLiteral("https://youtu.be/dQw4w9WgXcQ");
    item.title = title;
    item.options.directory = QStringLiteral("/tmp/videos");
    item.phase = phase;
    item.detail = QStringLiteral("In queue");
    item.subscribed = false;
    return item;
}

// Sets the optional fields of an item to values that are hard to carry through text: quotes, a
// backslash, a newline and letters outside ASCII in the title, and numbers that lose digits when
// they are handled carelessly.
Item fullItem()
{
    Item item = makeItem(Phase::saved, QStringLiteral("Ünïcode “title” \\ / \" \n"));
    Tuning tuning;
    tuning.container = QStringLiteral("MKV");
    tuning.fps = 60;
    tuning.bitrate = 320;
    tuning.language = QStringLiteral("ur");
    tuning.skip = true;
    tuning.rate = 100;
    tuning.retries = 10;
    tuning.modern = true;
    item.options.tuning = tuning;
    item.options.quality = 2160;
    item.options.subtitles = QStringLiteral("en");
    // The sum is 0.30000000000000004 as a double, not 0.3, so the writer must put out enough
    // digits to read back the very same value.
    item.progress = 0.1 + 0.2;
    item.lastFile = QStringLiteral("/tmp/videos/a.mkv");
    // This is 2^53 + 1; passing through a double would turn it into 9007199254740992. Several
    // tests below also search the file text for these digits to swap in another count, so the
    // number has to change in those places too.
    item.count = 9007199254740993; // not exact as a double
    item.subscribed = true;
    item.tool = QStringLiteral("Remove Vocals");
    // Set but empty, which must come back as a value and not as an unset artist.
    item.artist = QString();
    item.profile = QStringLiteral("https://www.youtube.com/@someone");
    item.facts = MediaFacts{QStringLiteral("3:12 · 40 MB · MKV · 2160p60")};
    return item;
}

// A valid file with every object and key present: one item with every optional field, the
// composer's options with a tuning, and preferences.
QJsonObject completeDocument()
{
    Library::Session session;
    session.items = {fullItem()};
    session.options.tuning = Tuning{};
    session.preferences.seen.insert(QStringLiteral("https://www.youtube.com/@someone"),
                                    {QStringLiteral("abc"), QStringLiteral("def")});
    session.preferences.subscriptions = {QStringLiteral("https://www.youtube.com/@someone")};
    // Going through the encoder keeps the base document in step with what the writer really
    // produces. The tests then edit the parsed objects or their text.
    return QJsonDocument::fromJson(historyfile::encode(session)).object();
}

// Compact output has no spaces after colons, and QJsonObject keeps its keys sorted. The text
// replacements below need both: they look for "options":{"directory", which matches because
// directory sorts before the other option keys.
QByteArray bytesOf(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Edits the value at `path` ("items/0/options/tuning/fps"); `edit` gets the object that holds
// the last key.
QJsonValue edited(const QJsonValue& value, QStringList path,
                  const std::function<void(QJsonObject&, const QString&)>& edit)
{
    // Walks one step per call and returns a changed copy, since Qt's JSON types are values and a
    // change deep down must be stored again at each level above. For "items/0/title" it goes from
    // the top object into the array, then into element 0, whose object is handed to the edit with
    // the key title. The path must exist in the document: an absent key reads as an empty object
    // and would be added.
    const QString head = path.takeFirst();
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        const int index = head.toInt();
        if (path.isEmpty()) {
            QJsonObject holder{{QStringLiteral("v"), array.at(index)}};
            edit(holder, QStringLiteral("v"));
            if (holder.contains(QStringLiteral("v")))
                array[index] = holder.value(QStringLiteral("v"));
            else
                array.removeAt(index);
        } else {
            array[index] = edited(array.at(index), path, edit);
        }
        return array;
    }
    QJsonObject object = value.toObject();
    if (path.isEmpty())
        edit(object, head);
    else
        object[head] = edited(object.value(head), path, edit);
    return object;
}

// Leaves out one key, or one array element when the path ends in an index. The path has no leading
// slash, because splitting would make that an empty first step.
QJsonObject without(const QString& path)
{
    return edited(completeDocument(), path.split(QLatin1Char('/')),
                  [](QJsonObject& o, const QString& key) { o.remove(key); })
        .toObject();
}

// Overwrites one value and leaves the rest of the complete document valid, so a refusal can be put
// down to that value.
QJsonObject replaced(const QString& path, const QJsonValue& value)
{
    return edited(completeDocument(), path.split(QLatin1Char('/')),
                  [&](QJsonObject& o, const QString& key) { o[key] = value; })
        .toObject();
}

// The kinds say more than JSON types do: integer also rules out fractions and numbers beyond 64
// bits, and stringArray also rules out arrays with other elements.
enum class Kind { string, boolean, integer, number, object, array, stringArray };

// A required field must be present and not null. An optional one may be missing or null, but a
// value of the wrong type is refused there too.
struct Field {
    const char* key;
    Kind kind;
    bool required;
};

// The preferences may be missing as a whole; the library then starts with the defaults.
const Field sessionFields[] = {
    {"items", Kind::array, true},
    {"options", Kind::object, true},
    {"preferences", Kind::object, false},
};

// The optional keys here are the same seven that the lenient reading test sets to null, so the two
// lists have to be kept in step.
const Field itemFields[] = {
    {"id", Kind::string, true},        {"link", Kind::string, true},
    {"title", Kind::string, true},     {"options", Kind::object, true},
    {"phase", Kind::string, true},     {"detail", Kind::string, true},
    {"progress", Kind::number, false}, {"lastFile", Kind::string, false},
    {"count", Kind::integer, true},    {"subscribed", Kind::boolean, false},
    {"tool", Kind::string, false},     {"artist", Kind::string, false},
    {"profile", Kind::string, false},  {"facts", Kind::object, false},
};

// Used twice, for the options stored with an item and for the composer's options at the top level.
const Field optionsFields[] = {
    {"quality", Kind::integer, true},  {"mp3", Kind::boolean, true},
    {"playlist", Kind::boolean, true}, {"subtitles", Kind::string, true},
    {"directory", Kind::string, true}, {"tuning", Kind::object, false},
};

// The tuning object itself is optional, but once it is there its keys are all required. That is
// why an empty tuning object counts as damage.
const Field tuningFields[] = {
    {"container", Kind::string, true},    {"device", Kind::string, true},
    {"codec", Kind::string, true},        {"fps", Kind::integer, true},
    {"spatial", Kind::string, true},      {"bitrate", Kind::integer, true},
    {"audioFormat", Kind::string, true},  {"language", Kind::string, true},
    {"extraTracks", Kind::boolean, true}, {"embed", Kind::boolean, true},
    {"subfolders", Kind::boolean, true},  {"numbering", Kind::boolean, true},
    {"skip", Kind::boolean, true},        {"m3u", Kind::boolean, true},
    {"metadata", Kind::boolean, true},    {"rate", Kind::integer, true},
    {"retries", Kind::integer, true},     {"modern", Kind::boolean, true},
};

// These 17 keys are also counted in the test of the written JSON. A new preference needs a row
// here and a higher number there.
const Field preferencesFields[] = {
    {"seen", Kind::object, true},           {"parallel", Kind::integer, true},
    {"smart", Kind::boolean, true},         {"background", Kind::boolean, true},
    {"awake", Kind::boolean, true},         {"confirm", Kind::boolean, true},
    {"removeSaved", Kind::boolean, true},   {"notify", Kind::boolean, true},
    {"failure", Kind::boolean, true},       {"sound", Kind::boolean, true},
    {"tools", Kind::boolean, true},         {"accepted", Kind::boolean, true},
    {"tour", Kind::boolean, true},          {"saveHistory", Kind::boolean, true},
    {"uiLanguage", Kind::string, true},     {"subscriptions", Kind::stringArray, true},
    {"interval", Kind::integer, true},
};

const Field factsFields[] = {
    {"summary", Kind::string, true},
};

// One object in the document and the table of its keys. The tables differ in length, so the length
// travels with the pointer.
struct Level {
    const char* path; // empty: the top level
    const Field* fields;
    size_t count;
};

// Takes the table by reference to an array, which lets the compiler supply the length; a row added
// to a table is picked up without touching a count.
template <size_t N>
Level level(const char* path, const Field (&fields)[N])
{
    return {path, fields, N};
}

// Each path has to exist in the complete document, which is why that document carries a tuning in
// both places and facts on its item.
const Level levels[] = {
    level("", sessionFields),
    level("items/0", itemFields),
    level("items/0/options", optionsFields),
    level("items/0/options/tuning", tuningFields),
    level("items/0/facts", factsFields),
    level("options", optionsFields),
    level("options/tuning", tuningFields),
    level("preferences", preferencesFields),
};

// Values of every JSON type that is not `kind`.
QList<QJsonValue> wrongValues(Kind kind)
{
    // The text holds a digit and the number is 1, so a reader that converts between types instead
    // of checking them would let these through and fail the test.
    const QJsonValue text(QStringLiteral("1"));
    const QJsonValue truth(true);
    const QJsonValue number(1);
    const QJsonValue object{QJsonObject{}};
    const QJsonValue array{QJsonArray{}};
    // Null is not in these lists because an optional field accepts it; the caller adds a null case
    // for required fields itself.
    switch (kind) {
    case Kind::string: return {number, truth, object, array};
    case Kind::boolean: return {text, number, object, array};
    case Kind::integer:
        // Besides the other types come numbers that are no 64-bit integer: 1.5 has a fraction, and
        // 1e30 and -1e19 lie outside the range, which ends near 9.2e18 on both sides.
        return {text, truth, object, array, QJsonValue(1.5), QJsonValue(1e30), QJsonValue(-1e19)};
    case Kind::number: return {text, truth, object, array};
    case Kind::object: return {text, truth, number, array};
    case Kind::array: return {text, truth, number, object};
    case Kind::stringArray:
        // The last two have the right outer type and fail on an element, so the reader must look
        // at the contents of the list and not just at its brackets.
        return {text, truth, number, object, QJsonArray{1}, QJsonArray{QStringLiteral("a"), QJsonValue::Null}};
    }
    return {};
}

// Builds the path that edited() walks. The top level has an empty path and yields the bare key,
// "items"; a nested one yields "items/0/options/fps" style paths joined by slashes.
QString joined(const char* path, const char* key)
{
    const QString prefix = QLatin1String(path);
    return prefix.isEmpty() ? QLatin1String(key) : prefix + QLatin1Char('/') + QLatin1String(key);
}

// The reason is printed as the trace of a failing case, which is how a failure is told apart from
// hundreds of similar files.
struct Damage {
    std::string why;
    QByteArray bytes;
};

// Collects files that must be refused whole: first what the field tables generate, then single
// cases for the forms of values, the shape of the document and raw bytes that a JSON object could
// not express.
std::vector<Damage> damagedFiles()
{
    std::vector<Damage> list;
    // A required field gives two files plus one for each wrong value, an optional one just the
    // wrong values. For example count, a required integer, gives 2 + 7 = 9 files and the optional
    // lastFile gives 4.
    for (const Level& l : levels) {
        for (size_t i = 0; i < l.count; ++i) {
            const Field& field = l.fields[i];
            const QString path = joined(l.path, field.key);
            if (field.required) {
                list.push_back({"missing " + path.toStdString(), bytesOf(without(path))});
                list.push_back({"null " + path.toStdString(), bytesOf(replaced(path, QJsonValue::Null))});
            }
            // The number is the position in the list of wrong values, counted from 1: "wrong type
            // #5 for items/0/count" is the value 1.5.
            int n = 0;
            for (const QJsonValue& wrong : wrongValues(field.kind))
                list.push_back({"wrong type #" + std::to_string(++n) + " for " + path.toStdString(),
                                bytesOf(replaced(path, wrong))});
        }
    }

    // One helper takes finished bytes; the other starts from the complete document and changes a
    // single value. Both capture the list by reference.
    const auto add = [&](const char* why, const QByteArray& bytes) { list.push_back({why, bytes}); };
    const auto set = [&](const char* why, const char* path, const QJsonValue& value) {
        add(why, bytesOf(replaced(QLatin1String(path), value)));
    };

    // Forms of the phase and the id.
    set("unknown phase", "items/0/phase", QStringLiteral("paused"));
    set("phase in capitals", "items/0/phase", QStringLiteral("SAVED"));
    set("empty phase", "items/0/phase", QString());
    set("id not a UUID", "items/0/id", QStringLiteral("not-a-uuid"));
    set("empty id", "items/0/id", QString());
    set("id in braces", "items/0/id", QStringLiteral("{67C8770B-44F1-410A-AB9A-F9B5446F13EE}"));
    set("id without dashes", "items/0/id", QStringLiteral("67C8770B44F1410AAB9AF9B5446F13EE"));
    set("id with a bad digit", "items/0/id", QStringLiteral("67C8770B-44F1-410A-AB9A-F9B5446F13EG"));
    set("id one digit short", "items/0/id", QStringLiteral("67C8770B-44F1-410A-AB9A-F9B5446F13E"));
    set("id with a dash out of place", "items/0/id", QStringLiteral("67C8770B4-4F1-410A-AB9A-F9B5446F13EE"));
    set("id with digits where the dashes go", "items/0/id", QStringLiteral("67C8770B044F10410A0AB9A0F9B5446F13EE"));
    set("id with a letter past F", "items/0/id", QStringLiteral("g7C8770B-44F1-410A-AB9A-F9B5446F13EE"));
    set("id with spaces", "items/0/id", QStringLiteral(" 67C8770B-44F1-410A-AB9A-F9B5446F13E "));
    set("id with a letter beyond Latin-1", "items/0/id", QStringLiteral("\u01307C8770B-44F1-410A-AB9A-F9B5446F13E"));

    // Shapes.
    set("item not an object", "items/0", QStringLiteral("item"));
    set("item null", "items/0", QJsonValue::Null);
    set("seen list not strings", "preferences/seen", QJsonObject{{QStringLiteral("x"), QJsonArray{1}}});
    set("seen entry not a list", "preferences/seen", QJsonObject{{QStringLiteral("x"), QStringLiteral("a")}});
    set("empty tuning object", "options/tuning", QJsonObject{});
    set("facts empty object", "items/0/facts", QJsonObject{});

    // Not a history file at all.
    add("empty file", QByteArray());
    add("whitespace only", "  \n");
    add("not JSON", "this is not JSON");
    // Cutting off the end leaves brackets open, as a write that stopped halfway would.
    add("truncated", bytesOf(completeDocument()).chopped(10));
    add("top level array", "[]");
    add("top level string", "\"items\"");
    add("top level null", "null");
    // The document before the extra byte is complete, so the reader has to check that nothing but
    // white space follows the closing brace.
    add("trailing garbage", bytesOf(completeDocument()) + "x");
    add("two documents", bytesOf(completeDocument()) + bytesOf(completeDocument()));
    // The NUL is added as a single character because a QByteArray made from a plain C string ends
    // at the first NUL.
    add("NUL byte", QByteArray("{\"items\":[],") + '\0' + QByteArray("\"options\":{}}"));

    // Hostile files.
    {
        QByteArray bytes = bytesOf(completeDocument());
        // Duplicates are made in the text, as a QJsonObject holds a key once. Both values are
        // strings, so the repeated key is what makes this file bad.
        bytes.replace("\"detail\":", "\"detail\":\"x\",\"detail\":");
        add("duplicate key in an item", bytes);
    }
    {
        QByteArray bytes = bytesOf(completeDocument());
        bytes.replace("\"options\":{\"directory\"", "\"options\":{},\"options\":{\"directory\"");
        add("duplicate options key", bytes);
    }
    {
        QByteArray bytes = bytesOf(completeDocument());
        bytes.replace("\"link\":", "\"\\u006cink\":\"x\",\"link\":");
        add("duplicate key spelled with an escape", bytes);
    }
    {
        QByteArray bytes = bytesOf(completeDocument());
        // Unknown keys are ignored by the reader, yet what they hold is still checked: a repeated
        // key inside such an object refuses the file.
        bytes.replace("\"items\":[", "\"extra\":{\"a\":1,\"a\":2},\"items\":[");
        add("duplicate key in an unknown object", bytes);
    }
    {
        QByteArray bytes = bytesOf(completeDocument());
        // The byte C3 opens a two-byte sequence, and 28 is an opening parenthesis, not a
        // continuation byte.
        bytes.replace("Remove Vocals", "Remove \xC3\x28 Vocals");
        add("invalid UTF-8 in a string", bytes);
        QByteArray overlong = bytesOf(completeDocument());
        // C0 AF is a slash stretched over two bytes. UTF-8 allows just the shortest form of a
        // character.
        overlong.replace("Remove Vocals", "Remove \xC0\xAF Vocals");
        add("overlong UTF-8 in a string", overlong);
        QByteArray surrogate = bytesOf(completeDocument());
        // ED A0 80 would decode to U+D800, half of a surrogate pair, which has no place in UTF-8.
        surrogate.replace("Remove Vocals", "Remove \xED\xA0\x80 Vocals");
        add("encoded surrogate in a string", surrogate);
    }
    // An array at the top is refused anyway; the point of the depth is that decoding must return
    // and not use up the stack on the way.
    add("deep array nesting", QByteArray(200000, '[') + QByteArray(200000, ']'));
    // Here the surrounding document is valid: the new member takes the place of the opening brace
    // that mid(1) drops. The nesting alone must lead to the refusal, although the key is unknown.
    add("deep object nesting in an unknown key",
        "{\"x\":" + QByteArray(5000, '[') + QByteArray(5000, ']') + "," + bytesOf(completeDocument()).mid(1));
    {
        QByteArray bytes = bytesOf(completeDocument());
        // The largest 64-bit integer ends in 807, so this value is one too high and must not be
        // rounded or wrapped into range.
        bytes.replace("\"count\":9007199254740993", "\"count\":9223372036854775808");
        add("count just beyond 64 bits", bytes);
        QByteArray huge = bytesOf(completeDocument());
        // A double reaches about 1.8e308, so this number cannot be represented even roughly.
        huge.replace("\"count\":9007199254740993", "\"count\":1e400");
        add("count beyond every double", huge);
        QByteArray fraction = bytesOf(completeDocument());
        fraction.replace("\"count\":9007199254740993", "\"count\":2.5");
        add("count with a fraction", fraction);
        QByteArray negativeHuge = bytesOf(completeDocument());
        // One below the smallest 64-bit integer, which ends in 808.
        negativeHuge.replace("\"count\":9007199254740993", "\"count\":-9223372036854775809");
        add("count just below 64 bits", negativeHuge);
        // The parser clamps the line above to this value, so it stands for an overflow.
        QByteArray smallest = bytesOf(completeDocument());
        smallest.replace("\"count\":9007199254740993", "\"count\":-9223372036854775808");
        add("count at the clamped smallest value", smallest);
        QByteArray farBelow = bytesOf(completeDocument());
        farBelow.replace("\"count\":9007199254740993", "\"count\":-99999999999999999999");
        add("count far below 64 bits", farBelow);
    }
    return list;
}

// A new fixture object, and with it a new temporary folder, is made for each test, so files
// written by one test are not seen by another.
class HistoryFileTest : public ::testing::Test {
protected:
    QString path() const { return dir.file(QStringLiteral("Ostrel Video Downloader/history.json")); }
    // Writes to the same relative path that path() names and returns the full path. The two
    // literals have to stay equal, or tests would prepare one file and load another.
    QString writeFile(const QByteArray& bytes) const
    {
        return dir.write(QStringLiteral("Ostrel Video Downloader/history.json"), bytes);
    }
    // Reads with Qt's parser and not with the decoder under test, so checks on saved files do not
    // depend on it. A missing or broken file gives an empty object, in which the expected keys are
    // absent.
    QJsonObject saved() const
    {
        return QJsonDocument::fromJson(testsupport::readAll(path())).object();
    }

    testsupport::TempDir dir;
};

} // namespace

TEST_F(HistoryFileTest, RoundTripKeepsEveryField)
{
    Library::Session session;
    Item bare = makeItem(Phase::failed);
    // The three items cover the three states of subscribed: true in the full item, false from
    // makeItem, and unset here.
    bare.subscribed.reset();
    session.items = {fullItem(), makeItem(Phase::stopped), bare};
    session.options.quality = 0;
    session.options.mp3 = true;
    session.options.subtitles = QStringLiteral("ur");
    session.options.directory = QStringLiteral("/home/someone/Videos/ü");
    // A tuning with default values is not the same as no tuning, and the difference must survive.
    session.options.tuning = Tuning{};
    session.preferences.parallel = 8;
    session.preferences.smart = true;
    session.preferences.saveHistory = true;
    session.preferences.uiLanguage = QStringLiteral("Roman Urdu");
    session.preferences.seen.insert(QStringLiteral("https://www.youtube.com/@a"), {QStringLiteral("1")});
    // A channel with an empty list has to keep its entry and not vanish from the map.
    session.preferences.seen.insert(QStringLiteral("https://www.youtube.com/@b"), {});
    session.preferences.subscriptions = {QStringLiteral("https://www.youtube.com/@b"),
                                         QStringLiteral("https://www.youtube.com/@a")};
    session.preferences.interval = 24;

    // Goes straight through the decoder without a Library, so none of the changes the library
    // makes on loading come into play.
    const auto decoded = historyfile::decode(historyfile::encode(session));
    ASSERT_TRUE(decoded);
    // Must stop the test on a mismatch, as the loop below indexes both lists up to 3.
    ASSERT_EQ(decoded->items.size(), 3);
    for (int i = 0; i < 3; ++i)
        expectSameItem(decoded->items.at(i), session.items.at(i));
    EXPECT_EQ(decoded->options, session.options);
    EXPECT_EQ(decoded->preferences, session.preferences);
}

TEST_F(HistoryFileTest, WritesCompactJsonWithOptionalFieldsOnlyWhenSet)
{
    Item bare = makeItem(Phase::waiting);
    bare.subscribed.reset();
    const QByteArray bytes = historyfile::encode({{bare}, TransferOptions{}, Preferences{}});
    // The item's own texts contain neither a newline nor the word null, so either one in the
    // output would come from the writer: pretty printing, or an unset field written as null.
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_FALSE(bytes.contains("null"));

    const QJsonObject top = QJsonDocument::fromJson(bytes).object();
    const QStringList topKeys = top.keys();
    EXPECT_EQ(QSet<QString>(topKeys.begin(), topKeys.end()),
              (QSet<QString>{QStringLiteral("items"), QStringLiteral("options"), QStringLiteral("preferences")}));
    const QJsonObject item = top.value(QStringLiteral("items")).toArray().at(0).toObject();
    // Compared as sets, so the order of keys is left open while both a missing and an extra key
    // fail. The count is expected although makeItem leaves it alone: it is written even when
    // nothing set it.
    const QStringList keys = item.keys();
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()),
              (QSet<QString>{QStringLiteral("id"), QStringLiteral("link"), QStringLiteral("title"),
                             QStringLiteral("options"), QStringLiteral("phase"), QStringLiteral("detail"),
                             QStringLiteral("count")}));
    EXPECT_FALSE(item.value(QStringLiteral("options")).toObject().contains(QStringLiteral("tuning")));
    // The id goes out in upper case.
    EXPECT_EQ(item.value(QStringLiteral("id")).toString(),
              bare.id.toString(QUuid::WithoutBraces).toUpper());
    // Preferences have no optional keys, so the number equals the rows of the preferences table.
    EXPECT_EQ(top.value(QStringLiteral("preferences")).toObject().size(), 17);
}

TEST_F(HistoryFileTest, ReadingIsLenientWhereTheFormatAllowsIt)
{
    QJsonObject document = completeDocument();
    // Unknown keys at every level are ignored, null optionals mean no value, ids in lower
    // case are fine and integral numbers in other spellings count as integers.
    document[QStringLiteral("future")] = QJsonObject{{QStringLiteral("x"), 1}};
    QJsonArray items = document.value(QStringLiteral("items")).toArray();
    QJsonObject item = items.at(0).toObject();
    // Keeps the id as the file spells it, in upper case, for the comparisons after the spelling
    // has been changed.
    const QString id = item.value(QStringLiteral("id")).toString();
    item[QStringLiteral("id")] = id.toLower();
    item[QStringLiteral("unknown")] = QStringLiteral("ignored");
    for (const char* key : {"progress", "lastFile", "subscribed", "tool", "artist", "profile", "facts"})
        item[QLatin1String(key)] = QJsonValue::Null;
    QJsonObject options = item.value(QStringLiteral("options")).toObject();
    options[QStringLiteral("tuning")] = QJsonValue::Null;
    item[QStringLiteral("options")] = options;
    // The item and the list are copies, so the changes reach the document only by storing each one
    // back in its parent, innermost first.
    items[0] = item;
    document[QStringLiteral("items")] = items;

    QByteArray bytes = bytesOf(document);
    const auto decoded = historyfile::decode(bytes);
    ASSERT_TRUE(decoded);
    const Item& loaded = decoded->items.at(0);
    EXPECT_EQ(loaded.id, QUuid::fromString(id));
    // The fields are optionals, so this asks whether a value is set; a null read as an empty text
    // or as zero would fail here.
    EXPECT_FALSE(loaded.progress || loaded.lastFile || loaded.subscribed || loaded.tool
                 || loaded.artist || loaded.profile || loaded.facts);
    EXPECT_FALSE(loaded.options.tuning);

    // An id written with escapes is the id they spell.
    {
        QByteArray escaped = bytes;
        const QByteArray lower = id.toLower().toLatin1();
        // The first digit as \u00XX, and the first dash as \u002d.
        QByteArray spelled = "\\u00" + QByteArray::number(lower.at(0), 16) + lower.mid(1);
        spelled.replace(spelled.indexOf('-'), 1, "\\u002d");
        escaped.replace("\"id\":\"" + lower, "\"id\":\"" + spelled);
        // Makes sure the replacement found its text. Otherwise the plain file would be decoded
        // again and the escapes would go untested.
        ASSERT_NE(escaped, bytes);
        const auto escapedDecoded = historyfile::decode(escaped);
        ASSERT_TRUE(escapedDecoded);
        EXPECT_EQ(escapedDecoded->items.at(0).id, QUuid::fromString(id));
    }

    // Integral values count as integers however they are spelled.
    const std::pair<const char*, qint64> integers[] = {
        {"9223372036854775807", 9223372036854775807},
        {"-9223372036854775807", -9223372036854775807},
        {"-0", 0},
        {"2.0", 2},
        {"1e2", 100},
    };
    // The first two are the ends of the accepted range: the lowest 64-bit value is left out
    // because it stands for an overflow. They have more digits than a double holds, so they must
    // be read as integers, while 2.0 and 1e2 become 2 and 100.
    for (const auto& [text, value] : integers) {
        QByteArray edge = bytes;
        edge.replace("\"count\":9007199254740993", "\"count\":" + QByteArray(text));
        const auto edgeDecoded = historyfile::decode(edge);
        ASSERT_TRUE(edgeDecoded) << text;
        EXPECT_EQ(edgeDecoded->items.at(0).count, value) << text;
    }
}

TEST_F(HistoryFileTest, WellTypedButOddValuesLoadUnchanged)
{
    // The decoder checks types and not ranges: a quality of 123 and a progress of 7.5 are unusual,
    // but of the right type, and are passed on as they are.
    QJsonObject document = replaced(QStringLiteral("items/0/options/quality"), 123);
    // Starts from the document that already holds the odd quality, so one file carries both
    // values.
    document = edited(document, {QStringLiteral("items"), QStringLiteral("0"), QStringLiteral("progress")},
                      [](QJsonObject& o, const QString& key) { o[key] = 7.5; })
                   .toObject();
    const auto decoded = historyfile::decode(bytesOf(document));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->items.at(0).options.quality, 123);
    EXPECT_EQ(decoded->items.at(0).progress, 7.5);
}

TEST_F(HistoryFileTest, DamagedFilesLoadNothingAndAreNeverWritten)
{
    // If the complete document were refused itself, every damaged variant of it would seem to
    // pass.
    ASSERT_TRUE(historyfile::decode(bytesOf(completeDocument()))) << "the base file is valid";

    for (const Damage& damage : damagedFiles()) {
        SCOPED_TRACE(damage.why);
        EXPECT_FALSE(historyfile::decode(damage.bytes));

        const QString file = writeFile(damage.bytes);
        {
            // The library lives in its own block, so it has been destroyed before the file is
            // compared, and a write from its destructor would show up as well.
            Library library(file, quietEnvironment());
            EXPECT_TRUE(library.readOnly());
            EXPECT_EQ(library.storageWarning(), unavailable);
            EXPECT_TRUE(library.items().isEmpty());
            // Nothing may be taken over from the readable part of a damaged file: the options and
            // preferences are plain defaults, as if there were no file.
            EXPECT_EQ(library.options(), TransferOptions{});
            EXPECT_EQ(library.preferences(), Preferences{});

            // Neither a later change nor an explicit save touches the file.
            TransferOptions options = library.options();
            // Changing the options and calling persist() are two separate ways to a save, and in
            // the read-only state neither may reach the disk.
            options.quality = 480;
            library.setOptions(options);
            library.persist();
            EXPECT_EQ(library.storageWarning(), unavailable);
        }
        // Compares bytes, not parsed content, since most of these files cannot be parsed.
        EXPECT_EQ(testsupport::readAll(file), damage.bytes);
        // The next case writes to the same path and starts without a file there.
        QFile::remove(file);
    }
}

TEST_F(HistoryFileTest, UnreadableAndOversizedFilesAreKept)
{
    // A folder where the file should be cannot be read (and root reads any plain file).
    QDir().mkpath(path());
    {
        Library library(path(), quietEnvironment());
        EXPECT_TRUE(library.readOnly());
        EXPECT_EQ(library.storageWarning(), unavailable);
        library.persist();
    }
    EXPECT_TRUE(QFileInfo(path()).isDir());
    // The folder has to go before a plain file can be written under the same name.
    QDir(path()).removeRecursively();

    // A file far larger than any history is refused without being read.
    const QString file = writeFile("{}");
    {
        QFile grow(file);
        // 300 MiB is 314572800 bytes. The two bytes of text stay in front and the rest reads as
        // zeros.
        ASSERT_TRUE(grow.resize(qint64(300) * 1024 * 1024)); // sparse, costs no disk
    }
    {
        Library library(file, quietEnvironment());
        EXPECT_TRUE(library.readOnly());
        library.persist();
    }
    // A save would have replaced the file with a small one, so the unchanged size shows that
    // persist() did nothing.
    EXPECT_EQ(QFileInfo(file).size(), qint64(300) * 1024 * 1024);
    EXPECT_TRUE(testsupport::readAll(file).startsWith("{}\0"));
}

// A history behind a folder the user cannot enter (made by a run as another user) is there:
// it is not a first start, and nothing is written over it.
TEST_F(HistoryFileTest, AHistoryBehindAFolderThatCannotBeEnteredIsKept)
{
    const QByteArray bytes = historyfile::encode({{makeItem(Phase::saved)}, TransferOptions{}, Preferences{}});
    // The file must be written before the folder is closed, as an ordinary user could not create
    // it afterwards.
    writeFile(bytes);
    const QByteArray folder = QFile::encodeName(QFileInfo(path()).absolutePath());
    // Without search permission on the folder, looking up the file fails with a permission error
    // and not with "no such file". The library has to tell the two apart, because only the second
    // means a first start.
    ASSERT_EQ(::chmod(folder.constData(), 0), 0);
    {
        // Root enters any folder: the history is read as nobody, real user too (Qt asks
        // access(), which goes by the real one); the saved one lets the test be root again.
        struct AsNobody {
            // Set before the body of the constructor runs and kept for the destructor. Asking
            // again there would give the wrong answer, since the effective user is nobody by then.
            const bool root = ::geteuid() == 0;
            // The arguments are the real, effective and saved user ids. Leaving the saved one at 0
            // is what permits the destructor to go back. A run that is not root changes nothing.
            AsNobody() { EXPECT_TRUE(!root || ::setresuid(65534, 65534, 0) == 0); }
            ~AsNobody() { EXPECT_TRUE(!root || ::setresuid(0, 0, 0) == 0); }
        };
        // Declared outside the inner block so that the library is constructed as nobody but lives
        // on after the user has been switched back.
        std::optional<Library> library;
        {
            AsNobody nobody;
            library.emplace(path(), quietEnvironment());
        }
        EXPECT_TRUE(library->readOnly());
        EXPECT_EQ(library->storageWarning(), unavailable);
        EXPECT_TRUE(library->items().isEmpty());
        // When the test runs as root, the folder could be written to again at this point, so it is
        // the library's read-only state that must keep the file as it is.
        library->persist();
    }
    // Opens the folder again so that an ordinary user can read the file for the comparison and the
    // temporary folder can be removed.
    ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
    EXPECT_EQ(testsupport::readAll(path()), bytes);
}

TEST_F(HistoryFileTest, HugeStringsLoad)
{
    // Twenty million letters make a file of about 20 MB: far beyond a normal title, yet well below
    // the size that is refused in the test above.
    const QString title(20 * 1000 * 1000, QLatin1Char('t'));
    Item item = makeItem(Phase::saved, title);
    writeFile(historyfile::encode({{item}, TransferOptions{}, Preferences{}}));
    Library library(path(), quietEnvironment());
    EXPECT_FALSE(library.readOnly());
    ASSERT_EQ(library.items().size(), 1);
    // Comparing sizes keeps a failure from printing the whole title.
    EXPECT_EQ(library.items().first().title.size(), title.size());
}

TEST_F(HistoryFileTest, NoFileMeansDefaultsAndSavingEnabled)
{
    // The folder does not exist either. A missing file is a first start and no error, so saving
    // stays enabled and there is no warning.
    Library library(path(), quietEnvironment());
    EXPECT_FALSE(library.readOnly());
    EXPECT_FALSE(library.storageWarning());
    EXPECT_TRUE(library.items().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path())) << "construction saves nothing";
    // The first save has to create the folder as well as the file.
    library.persist();
    EXPECT_TRUE(QFileInfo::exists(path()));
    EXPECT_FALSE(library.storageWarning());
}

TEST_F(HistoryFileTest, FolderAndFilePermissions)
{
    const QString nested = dir.file(QStringLiteral("a/b/history.json"));
    Library library(nested, quietEnvironment());
    library.persist();
    ASSERT_FALSE(library.storageWarning());
    // Neither folder existed before the save, so both got their mode from it: 0700, access for the
    // owner alone, whatever the umask of the test run allows.
    for (const QString& folder : {dir.file(QStringLiteral("a")), dir.file(QStringLiteral("a/b"))}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
        // The mask 07777 covers the set-id and sticky bits along with the permissions, so an
        // unexpected special bit would fail too.
        EXPECT_EQ(info.st_mode & 07777, 0700u) << folder.toStdString();
    }
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(nested).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // An existing, wider file is replaced and narrowed; an existing folder keeps its mode.
    ASSERT_TRUE(QFile::setPermissions(nested, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // The library narrows the folders it creates itself. One that is already there belongs to the
    // user's own setup, so 0755 must still be 0755 after the next save.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.file(QStringLiteral("a"))).constData(), 0755), 0);
    library.persist();
    ASSERT_EQ(::stat(QFile::encodeName(nested).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.file(QStringLiteral("a"))).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
}

TEST_F(HistoryFileTest, FailedSaveWarnsUntilTheFolderIsFixed)
{
    // The history's folder is taken by a plain file, so it cannot be created.
    const QString blocker = dir.write(QStringLiteral("blocked"), "not a folder");
    // The parent of this path is the plain file written above, so creating the folder fails. That
    // works for root too, whom permissions would not stop.
    const QString file = dir.file(QStringLiteral("blocked/history.json"));
    Library library(file, quietEnvironment());
    int changes = 0;
    // Counts the signal, to tell a warning that appeared or went away from one that was merely set
    // again.
    QObject::connect(&library, &Library::storageWarningChanged, [&] { ++changes; });

    library.persist();
    EXPECT_EQ(library.storageWarning(), cannotSave);
    // A failed save must not switch to read-only, or the save after the folder is freed would be
    // skipped.
    EXPECT_FALSE(library.readOnly());
    library.persist();
    EXPECT_EQ(changes, 1) << "the same warning again is no change";

    ASSERT_TRUE(QFile::remove(blocker));
    // With the blocker gone, the save creates the folder and the file. The warning goes from a
    // text to none, which is the second change.
    library.persist();
    EXPECT_FALSE(library.storageWarning());
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(historyfile::decode(testsupport::readAll(file)));
}

TEST_F(HistoryFileTest, FolderInTheFilesPlaceFailsTheSave)
{
    Library library(path(), quietEnvironment());
    // A first normal save shows that the path works, so the later failure comes from the folder
    // put in its place.
    library.persist();
    const QByteArray before = testsupport::readAll(path());
    ASSERT_FALSE(before.isEmpty());

    // A folder in the file's place cannot be replaced by the save.
    ASSERT_TRUE(QFile::remove(path()));
    // The folder is not empty, so there is something to lose if the save cleared the way by
    // deleting it.
    ASSERT_TRUE(QDir().mkpath(path() + QStringLiteral("/inside")));
    library.persist();
    EXPECT_EQ(library.storageWarning(), cannotSave);
    EXPECT_TRUE(QFileInfo(path() + QStringLiteral("/inside")).isDir());
}

TEST_F(HistoryFileTest, KeepsBusyJobsAndTheHundredNewestFinished)
{
    QList<Item> items;
    QList<QUuid> expected;
    // The list runs from newest to oldest. Waiting jobs are put in before the finished ones 0, 70
    // and 149; the last stands behind far more than a hundred finished items and must still be
    // kept.
    for (int i = 0; i < 150; ++i) {
        if (i == 0 || i == 70 || i == 149) {
            Item waiting = makeItem(Phase::waiting);
            items.append(waiting);
            expected.append(waiting.id);
        }
        // Takes the three finished phases in turn, so saved, failed and stopped items share one
        // limit of 100 and do not get 100 each.
        const Phase finished[] = {Phase::saved, Phase::failed, Phase::stopped};
        Item done = makeItem(finished[i % 3]);
        items.append(done);
        if (i < 100)
            expected.append(done.id);
    }
    Item running = makeItem(Phase::running);
    Item stopping = makeItem(Phase::stopping);
    items.append(running);
    items.append(stopping);
    expected.append(running.id);
    expected.append(stopping.id);

    // Of the 155 items, 105 are expected: 100 finished ones and the 5 busy ones, in the order they
    // had. Comparing lists of ids checks the choice and the order at once.
    QList<QUuid> ids;
    for (const Item& item : historyfile::kept(items, true))
        ids.append(item.id);
    EXPECT_EQ(ids, expected);
    // With history switched off, busy jobs are dropped along with the finished ones.
    EXPECT_TRUE(historyfile::kept(items, false).isEmpty());
}

TEST_F(HistoryFileTest, SaveWritesTheHundredNewestFinishedItems)
{
    QList<Item> items;
    for (int i = 0; i < 150; ++i)
        items.append(makeItem(Phase::saved, QString::number(i)));
    // The encoder writes what it is given, all 150 items. The limit is applied when the library
    // saves, not here and not on loading.
    writeFile(historyfile::encode({items, TransferOptions{}, Preferences{}}));

    Library library(path(), quietEnvironment());
    ASSERT_EQ(library.items().size(), 150);
    library.persist();
    EXPECT_EQ(library.items().size(), 150) << "memory keeps them for this run";
    const QJsonArray stored = saved().value(QStringLiteral("items")).toArray();
    ASSERT_EQ(stored.size(), 100);
    // Titles count up from the newest, so 0 to 99 are the hundred that remain and 100 to 149 are
    // left out of the file.
    EXPECT_EQ(stored.first().toObject().value(QStringLiteral("title")).toString(), QStringLiteral("0"));
    EXPECT_EQ(stored.last().toObject().value(QStringLiteral("title")).toString(), QStringLiteral("99"));
}

TEST_F(HistoryFileTest, HistoryOffWritesNoItems)
{
    Preferences preferences;
    preferences.saveHistory = false;
    writeFile(historyfile::encode({{makeItem(Phase::saved), makeItem(Phase::waiting)}, TransferOptions{}, preferences}));

    Library library(path(), quietEnvironment());
    // Switching history off does not hide what an earlier file holds; the items disappear from the
    // disk with the next save.
    EXPECT_EQ(library.items().size(), 2);
    library.persist();
    const QJsonObject top = saved();
    // Checked on its own because toArray() gives an empty list for a missing key as well. The key
    // is required, so without it the next start would refuse the file.
    EXPECT_TRUE(top.value(QStringLiteral("items")).isArray());
    EXPECT_TRUE(top.value(QStringLiteral("items")).toArray().isEmpty());
    EXPECT_TRUE(top.value(QStringLiteral("options")).isObject());
    // The fallback is true, so a missing key fails here instead of passing as false.
    EXPECT_FALSE(top.value(QStringLiteral("preferences")).toObject()
                     .value(QStringLiteral("saveHistory")).toBool(true));
}

TEST_F(HistoryFileTest, ParallelOutsideItsSetIsReadAsTwo)
{
    // A value outside 1, 2, 4, 6 and 8 becomes 2; it is not moved to the nearest one. So 16 does
    // not become 8, and 5 becomes neither 4 nor 6.
    const std::pair<qint64, qint64> cases[] = {{1, 1}, {2, 2}, {4, 4}, {6, 6}, {8, 8}, {3, 2},
                                               {0, 2}, {-1, 2}, {16, 2}, {5, 2}};
    for (const auto& [stored, loaded] : cases) {
        Preferences preferences;
        preferences.parallel = stored;
        writeFile(historyfile::encode({{}, TransferOptions{}, preferences}));
        Library library(path(), quietEnvironment());
        EXPECT_EQ(library.preferences().parallel, loaded) << stored;
    }
}

TEST_F(HistoryFileTest, MissingOrNullPreferencesGetTheDefaults)
{
    // An undefined value stands for leaving the key out, as JSON itself has no such value. Both
    // forms must give the defaults, not a damaged file.
    for (const QJsonValue& value : {QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonValue::Null)}) {
        QJsonObject document = completeDocument();
        if (value.isUndefined())
            document.remove(QStringLiteral("preferences"));
        else
            document[QStringLiteral("preferences")] = value;
        writeFile(bytesOf(document));
        Library library(path(), quietEnvironment());
        EXPECT_FALSE(library.readOnly());
        // The document had subscriptions and seen entries before its preferences were taken away,
        // while its one item still loads.
        EXPECT_EQ(library.preferences(), Preferences{});
        EXPECT_EQ(library.items().size(), 1);
    }
}

TEST_F(HistoryFileTest, BusyJobsComeBackInterrupted)
{
    Item waiting = makeItem(Phase::waiting);
    Item running = makeItem(Phase::running);
    running.progress = 0.4;
    running.detail = QStringLiteral("40%");
    Item stopping = makeItem(Phase::stopping);
    Item failed = makeItem(Phase::failed);
    failed.detail = QStringLiteral("Something went wrong.");
    Item done = makeItem(Phase::saved);
    done.detail = QStringLiteral("Saved");
    // The encoder stores the busy phases as they are, which is what a process that ended in the
    // middle of its work leaves in the file.
    const QByteArray bytes = historyfile::encode({{waiting, running, stopping, failed, done}, TransferOptions{}, Preferences{}});
    writeFile(bytes);

    Library library(path(), quietEnvironment());
    ASSERT_EQ(library.items().size(), 5);
    // The first three were waiting, running and stopping. No transfer survives a restart, so they
    // come back as stopped, and the old progress of 0.4 and the text "40%" are gone.
    for (int i = 0; i < 3; ++i) {
        const Item& item = library.items().at(i);
        EXPECT_EQ(item.phase, Phase::stopped);
        EXPECT_EQ(item.detail, QStringLiteral("Interrupted · Retry to continue"));
        EXPECT_FALSE(item.progress);
    }
    EXPECT_EQ(library.items().at(0).id, waiting.id);
    EXPECT_EQ(library.items().at(3).phase, Phase::failed);
    EXPECT_EQ(library.items().at(3).detail, QStringLiteral("Something went wrong."));
    EXPECT_EQ(library.items().at(4).phase, Phase::saved);
    EXPECT_EQ(testsupport::readAll(path()), bytes) << "loading saves nothing";

    // The interrupted state exists in memory until a save. Afterwards the job that was running is
    // stored as stopped and its progress key is left out.
    library.persist();
    const QJsonArray stored = saved().value(QStringLiteral("items")).toArray();
    EXPECT_EQ(stored.at(1).toObject().value(QStringLiteral("phase")).toString(), QStringLiteral("stopped"));
    EXPECT_FALSE(stored.at(1).toObject().contains(QStringLiteral("progress")));
}

TEST_F(HistoryFileTest, ComposerPlaylistIsResetAtEveryStart)
{
    TransferOptions options;
    // The playlist switch is set both for the composer and for an item, so the test can tell a
    // reset of the one from a reset of both. The quality shows that the other composer options are
    // kept.
    options.playlist = true;
    options.quality = 720;
    Item item = makeItem(Phase::saved);
    item.options.playlist = true;
    writeFile(historyfile::encode({{item}, options, Preferences{}}));

    Library library(path(), quietEnvironment());
    EXPECT_FALSE(library.options().playlist);
    EXPECT_EQ(library.options().quality, 720);
    EXPECT_TRUE(library.items().first().options.playlist) << "jobs keep their own options";
}

TEST_F(HistoryFileTest, SettersAnnounceOnlyRealChanges)
{
    Library library(path(), quietEnvironment());
    // One counter per signal, so a setter that announces through the wrong signal fails as well.
    int options = 0, preferences = 0, error = 0, paused = 0, notice = 0, previews = 0;
    QObject::connect(&library, &Library::optionsChanged, [&] { ++options; });
    QObject::connect(&library, &Library::preferencesChanged, [&] { ++preferences; });
    QObject::connect(&library, &Library::errorChanged, [&] { ++error; });
    QObject::connect(&library, &Library::pausedChanged, [&] { ++paused; });
    QObject::connect(&library, &Library::noticeChanged, [&] { ++notice; });
    QObject::connect(&library, &Library::previewChanged, [&] { ++previews; });

    // Equal to what the library already holds, so it must stay silent; the same goes for the
    // second call with the tuning below.
    library.setOptions(TransferOptions{});
    TransferOptions withTuning;
    withTuning.tuning = Tuning{};
    library.setOptions(withTuning);
    library.setOptions(withTuning);
    EXPECT_EQ(options, 1) << "a stored default tuning is a change";

    library.setPreferences(Preferences{});
    Preferences changed;
    changed.smart = true;
    library.setPreferences(changed);
    library.setPreferences(changed);
    EXPECT_EQ(preferences, 1);

    // Of the four calls, the first and the third repeat the current state. Setting the text and
    // clearing it are the two changes.
    library.setError(std::nullopt);
    library.setError(QStringLiteral("Already in the queue."));
    library.setError(QStringLiteral("Already in the queue."));
    library.setError(std::nullopt);
    EXPECT_EQ(error, 2);

    library.setPaused(false);
    library.setPaused(true);
    library.setPaused(true);
    EXPECT_EQ(paused, 1);

    const Item item = makeItem(Phase::saved);
    library.setNotice(std::nullopt);
    library.setNotice(item);
    library.setNotice(item);
    // The same id with new facts counts as a change, so notices are compared as whole items and
    // not by id.
    Item later = item;
    later.facts = MediaFacts{QStringLiteral("1:00")};
    library.setNotice(later);
    EXPECT_EQ(notice, 2);

    library.setPreview(item.id, "jpeg");
    // Repeating the same bytes for an id is silent, while different bytes replace the old preview
    // and are announced.
    library.setPreview(item.id, "jpeg");
    library.setPreview(item.id, "other");
    EXPECT_EQ(previews, 2);
    EXPECT_EQ(library.previews().value(item.id), QByteArray("other"));
}

TEST_F(HistoryFileTest, LookupByIdentity)
{
    const Item first = makeItem(Phase::saved);
    const Item second = makeItem(Phase::failed);
    writeFile(historyfile::encode({{first, second}, TransferOptions{}, Preferences{}}));
    Library library(path(), quietEnvironment());
    // Positions follow the order in the file, so the second item is found at 1. An unknown id
    // gives -1 here and a null pointer from find().
    EXPECT_EQ(library.indexOf(second.id), 1);
    EXPECT_EQ(library.indexOf(QUuid::createUuid()), -1);
    ASSERT_NE(library.find(first.id), nullptr);
    EXPECT_EQ(library.find(first.id)->phase, Phase::saved);
    EXPECT_EQ(library.find(QUuid::createUuid()), nullptr);
    EXPECT_TRUE(library.activeIds().isEmpty());
}

TEST_F(HistoryFileTest, FileTextMatchesTheKeyedObjects)
{
    // The file is written as text directly; it must say what the keyed objects say.
    Library::Session session;
    // Characters below 0x20, here tab, bell, NUL and 0x1F, must be escaped in JSON. DEL, the emoji
    // and U+2028 may stand as they are, and the emoji takes two UTF-16 units that have to stay
    // together.
    Item control = makeItem(Phase::running, QStringLiteral("tab\there, bell\a, quote\" slash\\ / nul") + QChar(0) + QChar(0x1F) + QChar(0x7F) + QStringLiteral(" 😀 ") + QChar(0x2028));
    // Small enough that a number writer is likely to use an exponent, which has to be valid JSON
    // and read back unchanged.
    control.progress = 1e-7;
    session.items = {fullItem(), control, makeItem(Phase::saved)};
    session.options.tuning = Tuning{};
    // A quote in a key and a lone backslash in a list: keys and list entries need the same
    // escaping as ordinary values.
    session.preferences.seen.insert(QStringLiteral("a\"b"), {QStringLiteral("x"), QStringLiteral("\\")});
    session.preferences.seen.insert(QStringLiteral("empty"), {});
    session.preferences.subscriptions = {QStringLiteral("https://www.youtube.com/@a")};

    const QByteArray bytes = historyfile::encode(session);
    QJsonParseError error{};
    const QJsonObject parsed = QJsonDocument::fromJson(bytes, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();

    // Builds the expected document from the functions that return JSON objects. A field added to
    // those functions but not to the text writer, or the other way round, makes the comparison
    // fail.
    QJsonArray items;
    for (const Item& item : session.items)
        items.append(historyfile::encodeItem(item));
    QJsonObject expected;
    expected.insert(QStringLiteral("items"), items);
    expected.insert(QStringLiteral("options"), historyfile::encodeOptions(session.options));
    expected.insert(QStringLiteral("preferences"), historyfile::encodePreferences(session.preferences));
    EXPECT_EQ(parsed, expected);

    const auto decoded = historyfile::decode(bytes);
    ASSERT_TRUE(decoded);
    // The item is still running here, since the decoder keeps phases; it is the library that turns
    // busy jobs into stopped ones on loading.
    expectSameItem(decoded->items.at(1), control);
    EXPECT_EQ(decoded->preferences, session.preferences);
}

TEST_F(HistoryFileTest, ProgressThatIsNotANumberIsLeftOut)
{
    Item item = makeItem(Phase::running);
    // JSON has no spelling for NaN or infinity. Written out as a number, either would make the
    // whole file unreadable at the next start, so the key is dropped and the job keeps the rest of
    // its data.
    item.progress = std::numeric_limits<double>::quiet_NaN();
    Item infinite = makeItem(Phase::running);
    infinite.progress = std::numeric_limits<double>::infinity();
    const auto decoded = historyfile::decode(historyfile::encode({{item, infinite}, TransferOptions{}, Preferences{}}));
    ASSERT_TRUE(decoded) << "the file stays loadable";
    EXPECT_FALSE(decoded->items.at(0).progress);
    EXPECT_FALSE(decoded->items.at(1).progress);
}

TEST(JsonText, DuplicateKeysAreFoundAfterDecodingEscapes)
{
    struct Case {
        const char* json;
        bool duplicate;
    };
    const Case cases[] = {
        {R"({"a":1,"b":{"a":2},"c":[{"a":3},{"a":4}]})", false},
        {R"({"ab":1,"a":2,"b":3})", false},
        {R"({"a":1,"a":2})", true},
        {R"({"x":[{"a":1,"b":2,"a":3}]})", true},
        {R"({"a\u00e9":1,"aé":2})", true},
        {R"({"\ud83d\ude00":1,"😀":2})", true},
        {R"({"\/":1,"/":2})", true},
        {R"({"a\"b":1,"a\\\"b":2})", false},
        {R"({"k":"a","a":"k"})", false},
        {R"({"":1,"":2})", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(historyfile::text::hasDuplicateKeys(QByteArray(c.json)), c.duplicate) << c.json;

    // Many keys in one object: sorted once, not compared pairwise.
    QByteArray many = "{";
    // The repeated k7 comes at the very end, far from the first one. Comparing 200000 keys
    // pairwise would take about 20 billion comparisons and show up as a test that hardly ends.
    for (int i = 0; i < 200000; ++i)
        many += "\"k" + QByteArray::number(i) + "\":0,";
    many += "\"k7\":1}";
    EXPECT_TRUE(historyfile::text::hasDuplicateKeys(many));
}

// The reader decodes the file text itself; whatever the JSON parser accepts or refuses, it
// must accept or refuse too, and read the same values.
TEST(HistoryReader, AcceptsWhatTheParserAcceptsAndReadsTheSameValues)
{
    // Qt's parser acts as the reference here. A text that parses but has no object at the top
    // counts as refused, since a history must be an object.
    const auto parsed = [](const QByteArray& json) -> std::optional<QJsonObject> {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(json, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return std::nullopt;
        return document.object();
    };
    const QByteArray base = bytesOf(completeDocument());
    // Valid and broken spellings are mixed without saying which is which: the verdict is asked
    // from the parser at run time, so a new entry needs no expected result.
    const QByteArray numbers[] = {
        "0", "-0", "7", "-7", "1.", ".5", "-.5", "-", "+1", "01", "1e", "1e+", "1E5", "1e-2",
        "2.50", "2.000", "1.5e1", "1e400", "-1e400", "1e-400", "4.9e-324", "1.7976931348623157e308",
        "99999999999999999999", "-99999999999999999999", "9223372036854775807",
        "9223372036854775808", "-9223372036854775808", "-9223372036854775809", "123456789012345678",
        "1234567890123456789", "0x10", "Infinity", "NaN", "1.5e", "0.30000000000000004",
    };
    // Complete tokens with their own quotes. The one that contains a NUL gives its length, 8
    // bytes, because a C string would end at the NUL.
    const QByteArray strings[] = {
        R"("")", R"("plain")", R"("\a")", R"("\x")", R"("\'")", R"("\/")", R"("\u00e9")", R"("\u12")",
        R"("\u12G4")", R"("\ud800")", R"("\udc00\ud800")", R"("\ud83d\ude00")", R"("\U00e9")",
        "\"tab\there\"", "\"line\nbreak\"", QByteArray("\"nul\0in\"", 8), "\"\x01\x1f\x7f\"",
        "\"\xEF\xBF\xBF\"", "\"\xEF\xB7\x90\"", "\"\xF4\x8F\xBF\xBF\"", "\"\xF4\x90\x80\x80\"",
        "\"\xE0\x80\xAF\"", "\"\xF0\x80\x80\xAF\"", "\"\xC2\"", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"",
        "\"\\\xC3\xA9\"", "\"\\\xFF\"", "\"\xFF\"", "\"\x80\"", "\"\xED\x9F\xBF\"", "\"\xEE\x80\x80\"",
        // Surrogates written out in UTF-8 (alone or as a pair) and overlong two-byte forms are
        // no UTF-8; the parser refuses them.
        "\"\xED\xA0\x80\"", "\"\xED\xBF\xBF\"", "\"\xED\xA0\xBD\xED\xB8\x80\"", "\"\xC0\xAF\"", "\"\xC1\xBF\"",
        // A byte order mark first in a string, alone, before an escape and after one.
        "\"\xEF\xBB\xBFtitle\"", "\"\xEF\xBB\xBF\\\"q\\\"\"", "\"\\u00e9\xEF\xBB\xBF\"",
        "\"a long plain text that takes more than sixteen bytes \xC3\xA9 and then some more\"",
    };
    // Literals, brackets and white space, some with text after the end of the value, to see that
    // the reader stops where the parser stops.
    const QByteArray others[] = {
        "true", "false", "null", "tru", "nul", "nulls", "truex", "True", "[]", "[1,]", "[,1]", "[1 2]",
        "[ ]", "{}", "{ }", R"({"a"})", R"({"a":})", R"({"a":1,})", "{,}", R"({"a" : [ 1 , "b" ] })",
        " \r\n\t1", "\f1", "\v1", "[1]]", "{\"a\":1}}", R"({'a':1})",
    };

    // Compares the verdicts and hands back both results, so callers can go on to compare values.
    // It fits documents that are complete and well typed apart from their syntax; a count needs
    // the extra integer rule and is handled separately below.
    const auto expectSame = [&](const QByteArray& bytes, const std::string& why) {
        SCOPED_TRACE(why);
        const auto expected = parsed(bytes);
        const auto decoded = historyfile::decode(bytes);
        EXPECT_EQ(decoded.has_value(), expected.has_value());
        return std::make_pair(expected, decoded);
    };
    // Puts the value in front of the other members, so the reader has to find its end correctly to
    // read the rest of the document.
    const auto unknownMember = [&](const QByteArray& value) {
        return "{\"x\":" + value + "," + base.mid(1);
    };
    QList<QByteArray> values;
    values << QList<QByteArray>(std::begin(numbers), std::end(numbers))
           << QList<QByteArray>(std::begin(strings), std::end(strings))
           << QList<QByteArray>(std::begin(others), std::end(others));
    // An unknown member is skipped, but skipping must still judge its syntax exactly as the parser
    // does.
    for (const QByteArray& value : values)
        expectSame(unknownMember(value), "as an unknown member: " + value.toStdString());

    // Strings read as the parser reads them.
    const QByteArray titled = bytesOf(replaced(QStringLiteral("items/0/title"), QStringLiteral("@@")));
    for (const QByteArray& value : strings) {
        QByteArray bytes = titled;
        // The quotes around the placeholder are replaced too, since each value brings its own.
        bytes.replace("\"@@\"", value);
        const auto [expected, decoded] = expectSame(bytes, "as a title: " + value.toStdString());
        // Values are compared only if both accepted the text; a difference in the verdict has
        // already been reported.
        if (expected && decoded) {
            const QString title = expected->value(QStringLiteral("items")).toArray().at(0).toObject()
                                      .value(QStringLiteral("title")).toString();
            EXPECT_EQ(decoded->items.at(0).title, title) << value.toStdString();
        }
    }

    // Numbers: any number is a fraction; a count must be an integer the parser made exact.
    const QByteArray counted = bytesOf(replaced(QStringLiteral("items/0/count"), 424242));
    const QByteArray progressed = bytesOf(replaced(QStringLiteral("items/0/progress"), 4242.5));
    for (const QByteArray& value : numbers) {
        QByteArray asCount = counted;
        // The colon belongs to the search text, so the placeholder matches as a value and not as
        // digits inside some other text.
        asCount.replace(":424242", ":" + value);
        QByteArray asProgress = progressed;
        asProgress.replace(":4242.5", ":" + value);
        const auto expectedCount = parsed(asCount);
        const auto decodedCount = historyfile::decode(asCount);
        if (!expectedCount) {
            EXPECT_FALSE(decodedCount) << value.toStdString();
        } else {
            const QJsonValue count = expectedCount->value(QStringLiteral("items")).toArray().at(0)
                                         .toObject().value(QStringLiteral("count"));
            // The variant shows how the parser stored the number: as a 64-bit integer if it was
            // exact, otherwise as a double.
            const QVariant variant = count.toVariant();
            // For 2.000 the count is 2, while 2.50 and 9223372036854775808 stay doubles and must
            // be refused. The smallest 64-bit value is excluded because numbers below it end up
            // there as well.
            const bool integral = variant.typeId() == QMetaType::LongLong
                && variant.toLongLong() != std::numeric_limits<qint64>::min();
            // Stops the test on a mismatch, since the next check reads the item from the decoded
            // session.
            ASSERT_EQ(decodedCount.has_value(), integral) << value.toStdString();
            if (integral) {
                EXPECT_EQ(decodedCount->items.at(0).count, variant.toLongLong()) << value.toStdString();
            }
        }
        // Progress takes any number the parser takes, so here the plain comparison of verdicts is
        // enough, followed by an exact comparison of the doubles.
        const auto [expected, decoded] = expectSame(asProgress, "as progress: " + value.toStdString());
        if (expected && decoded) {
            const double progress = expected->value(QStringLiteral("items")).toArray().at(0).toObject()
                                        .value(QStringLiteral("progress")).toDouble();
            EXPECT_EQ(decoded->items.at(0).progress, progress) << value.toStdString();
        }
    }

    // A byte order mark may open the text; nesting is allowed to the parser's depth and no
    // further.
    expectSame("\xEF\xBB\xBF" + base, "byte order mark");
    // The mark may be followed by white space; the cases after it have an incomplete mark and one
    // that does not come first.
    expectSame("\xEF\xBB\xBF \n" + base, "byte order mark and space");
    expectSame("\xEF\xBB" + base, "part of a byte order mark");
    expectSame(" \xEF\xBB\xBF" + base, "byte order mark after space");
    // These depths lie on both sides of the limit. The value sits inside the top object, which
    // adds a level of its own, so 1023 arrays make 1024 levels in all.
    for (int depth : {1022, 1023, 1024, 1025}) {
        expectSame(unknownMember(QByteArray(depth, '[') + QByteArray(depth, ']')),
                   "arrays nested " + std::to_string(depth) + " deep");
        QByteArray objects;
        for (int level = 0; level < depth; ++level)
            objects += "{\"k\":";
        // For a depth of 2 this gives {"k":{"k":1}}. Objects are tried apart from arrays because a
        // reader may count the two in different places.
        objects += "1" + QByteArray(depth, '}');
        expectSame(unknownMember(objects), "objects nested " + std::to_string(depth) + " deep");
    }
    expectSame(base + " \r\n\t", "trailing white space");
    // A form feed is not white space in JSON, although many character tests treat it as such.
    expectSame(base + "\f", "trailing form feed");
}
