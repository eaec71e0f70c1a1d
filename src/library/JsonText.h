#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <charconv>
#include <cstring>

// JSON text handling the history file needs and QJsonDocument does not offer.
namespace historyfile::text {

// Whether any object in `json` holds the same key twice (compared after decoding escapes),
// as the history's reader sees it. Call it only on text the JSON parser accepted.
bool hasDuplicateKeys(const QByteArray& json);

// Compact JSON written straight into one buffer. The history file is rewritten on every
// save; building QJsonObjects for ten thousand jobs and serialising them costs several times
// as much as writing the text directly. Members are written in call order; the caller keeps
// the structure balanced.

class Writer {
public:
    explicit Writer(qsizetype expected) { m_buffer.resize(expected); }

    QByteArray take()
    {
        m_buffer.truncate(m_length);
        return std::move(m_buffer);
    }

    void open() { put('{'); m_first = true; }
    void close() { put('}'); m_first = false; }
    void openArray() { put('['); m_first = true; }
    void closeArray() { put(']'); m_first = false; }
    void raw(char c) { put(c); }

    // Starts a member; for an array element pass no name.
    template <qsizetype N>
    Writer& key(const char (&name)[N])
    {
        char* out = room(N + 3);
        if (!m_first)
            *out++ = ',';
        m_first = false;
        *out++ = '"';
        std::memcpy(out, name, N - 1);
        out += N - 1;
        *out++ = '"';
        *out++ = ':';
        advance(out);
        return *this;
    }
    Writer& key()
    {
        if (!m_first)
            put(',');
        m_first = false;
        return *this;
    }

    void text(const QString& value)
    {
        const qsizetype size = value.size();
        // Worst case: every unit a six-byte escape.
        char* out = room(size * 6 + 2);
        const char16_t* data = reinterpret_cast<const char16_t*>(value.constData());
        *out++ = '"';
        for (qsizetype at = 0; at < size; ++at) {
            const char32_t c = data[at];
            if (c < 0x80) {
                if (c >= 0x20 && c != '"' && c != '\\')
                    *out++ = char(c);
                else
                    out = escape(out, c);
            } else if (c < 0x800) {
                *out++ = char(0xC0 | (c >> 6));
                *out++ = char(0x80 | (c & 0x3F));
            } else if (QChar::isHighSurrogate(c) && at + 1 < size
                       && QChar::isLowSurrogate(data[at + 1])) {
                const char32_t full = QChar::surrogateToUcs4(char16_t(c), data[++at]);
                *out++ = char(0xF0 | (full >> 18));
                *out++ = char(0x80 | ((full >> 12) & 0x3F));
                *out++ = char(0x80 | ((full >> 6) & 0x3F));
                *out++ = char(0x80 | (full & 0x3F));
            } else {
                // A lone surrogate has no UTF-8 form; it becomes U+FFFD, as in every Qt
                // conversion, so the file stays valid.
                const char32_t unit = QChar::isSurrogate(c) ? char32_t(0xFFFD) : c;
                *out++ = char(0xE0 | (unit >> 12));
                *out++ = char(0x80 | ((unit >> 6) & 0x3F));
                *out++ = char(0x80 | (unit & 0x3F));
            }
        }
        *out++ = '"';
        advance(out);
    }

    void uuid(const QUuid& id)
    {
        // The standard form in upper case, without the two temporary strings of toString().
        static const char hex[] = "0123456789ABCDEF";
        const uchar bytes[16] = {
            uchar(id.data1 >> 24), uchar(id.data1 >> 16), uchar(id.data1 >> 8), uchar(id.data1),
            uchar(id.data2 >> 8),  uchar(id.data2),       uchar(id.data3 >> 8), uchar(id.data3),
            id.data4[0], id.data4[1], id.data4[2], id.data4[3],
            id.data4[4], id.data4[5], id.data4[6], id.data4[7],
        };
        char* out = room(38);
        *out++ = '"';
        for (int index = 0; index < 16; ++index) {
            if (index == 4 || index == 6 || index == 8 || index == 10)
                *out++ = '-';
            *out++ = hex[bytes[index] >> 4];
            *out++ = hex[bytes[index] & 15];
        }
        *out++ = '"';
        advance(out);
    }

    void integer(qint64 value)
    {
        char* out = room(24);
        advance(std::to_chars(out, out + 24, value).ptr);
    }
    void boolean(bool value) { value ? append("true", 4) : append("false", 5); }
    void number(double value)
    {
        // Shortest text that reads back as the same double.
        char* out = room(32);
        advance(std::to_chars(out, out + 32, value).ptr);
    }

    void texts(const QStringList& values)
    {
        openArray();
        for (const QString& value : values)
            key().text(value);
        closeArray();
    }

private:
    // A pointer to at least `bytes` writable bytes at the end of the text.
    char* room(qsizetype bytes)
    {
        if (m_length + bytes > m_buffer.size())
            m_buffer.resize(std::max(m_buffer.size() * 2, m_length + bytes));
        return m_buffer.data() + m_length;
    }
    void advance(const char* end) { m_length = end - m_buffer.constData(); }
    void put(char c) { *room(1) = c; ++m_length; }
    void append(const char* text, qsizetype size)
    {
        std::memcpy(room(size), text, size_t(size));
        m_length += size;
    }

    static char* escape(char* out, char32_t c)
    {
        *out++ = '\\';
        switch (c) {
        case '"': *out++ = '"'; break;
        case '\\': *out++ = '\\'; break;
        case '\b': *out++ = 'b'; break;
        case '\f': *out++ = 'f'; break;
        case '\n': *out++ = 'n'; break;
        case '\r': *out++ = 'r'; break;
        case '\t': *out++ = 't'; break;
        default: {
            static const char hex[] = "0123456789abcdef";
            *out++ = 'u';
            *out++ = '0';
            *out++ = '0';
            *out++ = hex[(c >> 4) & 15];
            *out++ = hex[c & 15];
            break;
        }
        }
        return out;
    }

    QByteArray m_buffer;
    qsizetype m_length = 0;
    bool m_first = true;
};

} // namespace historyfile::text
