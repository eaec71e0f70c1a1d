#pragma once

#include <QByteArrayView>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A pull reader of JSON text that decodes straight into the caller's types, for the history
// file. Building a QJsonDocument for ten thousand jobs and then looking every key up by name
// cost about ten microseconds a job; this reads the text once.
//
// It accepts exactly the text QJsonDocument::fromJson accepts, quirks included (a UTF-8 byte
// order mark, unknown escapes standing for the character itself, raw control characters in
// strings, numbers such as "1." or ".5", nesting to 1024 levels), and its values are the
// parser's: plain digits that fit are exact integers, other numbers are doubles, and integral
// doubles that fit become integers. On top of that any object holding one key twice (compared
// decoded) is refused. After the first error every call fails.
namespace historyfile::text {

class Reader {
public:
    // A member's name as written between its quotes; `escaped` when it holds a backslash.
    struct Key {
        std::string_view raw;
        bool escaped = false;
    };

    // A number as the parser holds it.
    struct Number {
        bool integral = false;
        qint64 integer = 0;
        double real = 0;
    };

    explicit Reader(QByteArrayView text);

    bool failed() const { return m_failed; }
    // The whole text was one object and nothing but white space follows it.
    bool finished();

    // Reads the whole text with `read`, which reads one value (for the history, an object);
    // a UTF-8 byte order mark before it is skipped, and only white space may follow it.
    template <typename Read>
    bool document(Read&& read)
    {
        if (m_end - m_at > 3 && m_at[0] == '\xEF' && m_at[1] == '\xBB' && m_at[2] == '\xBF')
            m_at += 3;
        return read() && finished();
    }

    // Reads an object, calling onMember(key) for each member; it must read the value and
    // return whether that worked. Keys the caller does not know go to unknownMember(), which
    // remembers them for the duplicate check and skips their value.
    template <typename OnMember>
    bool object(OnMember&& onMember)
    {
        if (!openContainer('{'))
            return false;
        const size_t firstKey = m_keys.size();
        char token = nextToken();
        if (token != '}') {
            while (true) {
                Key key;
                if (token != '"' || !readKey(key) || nextToken() != ':' || !onMember(key))
                    return fail();
                token = nextToken();
                if (token == '}')
                    break;
                if (token != ',')
                    return fail();
                token = nextToken();
            }
        }
        --m_depth;
        return closeObject(firstKey);
    }

    // Reads an array, calling onElement() for each element, which must read it.
    template <typename OnElement>
    bool array(OnElement&& onElement)
    {
        if (!openContainer('['))
            return false;
        if (!skipSpace())
            return fail();
        if (*m_at == ']') {
            ++m_at;
        } else {
            while (true) {
                if (!onElement())
                    return fail();
                const char token = nextToken();
                if (token == ']')
                    break;
                if (token != ',')
                    return fail();
            }
        }
        --m_depth;
        return true;
    }

    // Which of `names` the key is, or -1.
    template <size_t N>
    int match(const Key& key, const std::string_view (&names)[N], int& hint)
    {
        const std::string_view name = key.escaped ? decodedKey(key) : key.raw;
        if (hint < int(N) && sameName(names[hint], name))
            return hint++;
        for (size_t index = 0; index < N; ++index) {
            if (sameName(names[index], name)) {
                hint = int(index) + 1;
                return int(index);
            }
        }
        return -1;
    }

    // Names are a few letters long: compared here, byte by byte, instead of in a call to
    // memcmp for each.
    static bool sameName(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t index = 0; index < a.size(); ++index)
            if (a[index] != b[index])
                return false;
        return true;
    }

    bool unknownMember(const Key& key)
    {
        noteKey(key);
        return skip();
    }
    // Remembers a key the caller keeps by name (such as a map's), for the duplicate check.
    void noteKey(const Key& key);
    QString keyText(const Key& key) const;

    // Each reader fails on a value of another JSON type.
    bool string(QString& out);
    // The same, sharing one QString between equal short texts (folders, details, formats).
    bool sharedString(QString& out);
    bool boolean(bool& out);
    bool number(Number& out);
    // An integral number that fits a signed 64-bit integer. The parser turns a negative
    // number beyond the range into the smallest value, so that value stands for an overflow
    // and is refused too; no field uses it.
    bool integer(qint64& out);
    bool real(double& out);
    // A job id: only the standard 8-4-4-4-12 form, in either case.
    bool uuid(QUuid& out);
    // Consumes a null if one comes next.
    bool null();
    // Any value, checked as thoroughly as a known one.
    bool skip();

    // Missing and null both mean no value; anything else must read.
    template <typename T, typename Read>
    bool optional(std::optional<T>& out, Read&& read)
    {
        if (null()) {
            out.reset();
            return true;
        }
        T value{};
        if (!read(value))
            return false;
        out = std::move(value);
        return true;
    }

    bool fail()
    {
        m_failed = true;
        return false;
    }

private:
    // The history is written without white space, so the common case, a byte that is no
    // white space, is decided here; the rest goes to skipSpaceRun().
    bool skipSpace()
    {
        if (m_failed)
            return false;
        if (m_at < m_end && static_cast<unsigned char>(*m_at) > ' ')
            return true;
        return skipSpaceRun();
    }
    char nextToken()
    {
        if (!skipSpace())
            return 0;
        return *m_at++;
    }
    bool skipSpaceRun();
    bool openContainer(char open);
    bool closeObject(size_t firstKey);
    bool readKey(Key& key);
    // Scans a string's content up to its closing quote, checking it; m_at is past the quote.
    bool scanString(std::string_view& raw, bool& escaped);
    bool stringValue(std::string_view& raw, bool& escaped);
    std::string_view decodedKey(const Key& key);

    const char* m_at;
    const char* m_end;
    int m_depth = 0;
    bool m_failed = false;
    // The keys of the open objects that nobody matched by name, in order of their objects.
    std::vector<std::string_view> m_keys;
    // Decoded forms of escaped keys; a deque keeps them in place while views point at them.
    std::deque<std::string> m_decoded;
    std::unordered_map<std::string_view, QString> m_shared;
};

// Decodes a string's content (between its quotes, `raw` as written) as the parser does.
QString decodeString(std::string_view raw, bool escaped);

} // namespace historyfile::text
