#include "support/TestSupport.h"

#include "platform/ReplaceFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using testsupport::TempDir;

namespace {

// For as long as it lives, the process may write files of `bytes` at most: a write past that
// is refused (EFBIG), as a full disk refuses one (ENOSPC), only once it reaches the disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        rlimit limit = m_before;
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool set() const { return m_set; }

private:
    rlimit m_before{};
    void (*m_signal)(int) = SIG_DFL;
    bool m_set = false;
};

} // namespace

TEST(ReplaceFile, ReplacesTheWholeFileWithTheGivenPermissions)
{
    TempDir dir;
    const QString path = dir.write(QStringLiteral("history.json"), "old");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);

    EXPECT_TRUE(platform::replaceFile(path, "new contents", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(testsupport::readAll(path), "new contents");
    EXPECT_EQ(QFileInfo(path).permissions() & QFileDevice::ReadOther, 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("history.json")});
}

TEST(ReplaceFile, AWriteTheDiskRefusesLeavesTheFileAsItWas)
{
    TempDir dir;
    const QString path = dir.write(QStringLiteral("Video links.txt"), "https://youtu.be/a\n");
    // Small enough for Qt to keep in its buffer until the file is flushed: the refusal comes
    // only then.
    const QByteArray longer(4000, 'x');
    {
        FileSizeLimit limit(512);
        ASSERT_TRUE(limit.set());
        EXPECT_FALSE(platform::replaceFile(path, longer)) << "a short file was reported as saved";
        EXPECT_FALSE(platform::replaceFile(path, longer, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    EXPECT_EQ(testsupport::readAll(path), "https://youtu.be/a\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Video links.txt")})
        << "the temporary file was left behind";

    // With room again, the same write goes through.
    EXPECT_TRUE(platform::replaceFile(path, longer));
    EXPECT_EQ(testsupport::readAll(path), longer);
}
