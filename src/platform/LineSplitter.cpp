/*
 * Turns chunks of bytes into decoded lines, holding back an unfinished line until its line feed
 * arrives. feed() is called for each read and finish() once at the end; m_buffer and m_dropping
 * carry the state between them.
 */
#include "LineSplitter.h"

namespace platform {

namespace {

bool isNewline(char16_t c)
{
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028
        || c == 0x2029;
}

QString trimNewlines(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isNewline(text.at(begin).unicode()))
        ++begin;
    while (end > begin && isNewline(text.at(end - 1).unicode()))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QStringList LineSplitter::feed(const QByteArray& data)
{
    QStringList lines;
    qsizetype start = 0;
    // Still inside an over-long line: a chunk without a line feed is skipped whole, otherwise
    // reading resumes just after it.
    if (m_dropping) {
        const qsizetype end = data.indexOf('\n');
        if (end < 0)
            return lines;
        m_dropping = false;
        start = end + 1;
    }
    // Only the unfinished line is kept between reads; complete lines are cut from `data`
    // itself, so a line's length is judged the same whether it came in one read or many.
    for (;;) {
        const qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            break;
        // Counts the bytes before the line feed, a carriage return included. With 65530 bytes
        // buffered, 6 more are kept and 7 more drop the line.
        const qsizetype length = m_buffer.size() + (end - start);
        if (length <= limit) {
            if (m_buffer.isEmpty()) {
                lines.append(trimNewlines(QString::fromUtf8(data.constData() + start, end - start)));
            } else {
                m_buffer.append(data.constData() + start, end - start);
                lines.append(trimNewlines(QString::fromUtf8(m_buffer)));
            }
        }
        m_buffer.clear();
        start = end + 1;
    }
    const qsizetype rest = data.size() - start;
    // Already too long without its line feed, so the buffered start is discarded and the remainder
    // skipped by later calls.
    if (m_buffer.size() + rest > limit) {
        m_buffer.clear();
        m_dropping = true;
    } else {
        m_buffer.append(data.constData() + start, rest);
    }
    return lines;
}

std::optional<QString> LineSplitter::finish()
{
    // Resets the state, so the splitter can take new output afterwards.
    m_dropping = false;
    if (m_buffer.isEmpty())
        return std::nullopt;
    QString rest = QString::fromUtf8(m_buffer);
    m_buffer.clear();
    return rest;
}

} // namespace platform
