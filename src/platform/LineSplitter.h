#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

// Cuts a child's output into lines. Bytes are decoded as UTF-8 (invalid sequences become
// U+FFFD) and newline characters are trimmed from both ends of each line. A line longer than
// `limit` bytes is dropped whole, up to and including its line feed, however the output was
// cut into reads, so a child writing without line feeds cannot make the buffer grow without
// bound and no piece of an over-long line ever passes for a line of its own.
class LineSplitter {
public:
    static constexpr qsizetype limit = 65536;

    // The lines completed by `data`, in order.
    QStringList feed(const QByteArray& data);
    // What is left once the output has ended, decoded but not trimmed; none when nothing is
    // (or when the rest is part of an over-long line).
    std::optional<QString> finish();

private:
    QByteArray m_buffer;
    // Inside an over-long line: everything up to its line feed is dropped.
    bool m_dropping = false;
};

} // namespace platform
