#pragma once

// Small helpers for the raw sample files of the audio tools: interleaved 32-bit
// little-endian floats.

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace sampleio {

// A file descriptor closed on every way out; errors while closing are of no use here.
class FileHandle {
public:
    explicit FileHandle(int fd)
        : m_fd(fd)
    {
    }
    ~FileHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// A file that another process may still be writing. A read that reaches its end asks
// waitForMore() whether to read again.
class Feed {
public:
    virtual ~Feed() = default;
    // Blocks until the writer wrote more or ended; true while a further read may find more,
    // false once the writer has ended and the end has been read. May throw what ended the writer.
    virtual bool waitForMore() = 0;
};

// Reads until `size` bytes came or the file ended (with a feed: for good); returns the count,
// or -1 with errno set.
inline long long readFully(int fd, char* data, std::size_t size, Feed* feed = nullptr)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::read(fd, data + done, size - done);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (count == 0) {
            if (feed && feed->waitForMore())
                continue;
            break;
        }
        done += std::size_t(count);
    }
    return static_cast<long long>(done);
}

// Returns false with errno set when the write fails.
inline bool writeFully(int fd, const char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::write(fd, data + done, size - done);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += std::size_t(count);
    }
    return true;
}

inline float loadFloat(const char* bytes)
{
    std::uint32_t bits;
    std::memcpy(&bits, bytes, 4);
    if constexpr (std::endian::native == std::endian::big)
        bits = __builtin_bswap32(bits);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

inline void storeFloat(char* bytes, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    if constexpr (std::endian::native == std::endian::big)
        bits = __builtin_bswap32(bits);
    std::memcpy(bytes, &bits, 4);
}

} // namespace sampleio
