/*
 * Checks a file lock that has one holder at a time. take() answers ours, taken or unavailable, and
 * may be called again on the same object, which then tries anew or confirms what it holds. The
 * rival is either a second object in this process or a forked process that locks the file with
 * plain system calls; in both cases the lock ends with its holder.
 */
#include "platform/DataFolderLock.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::DataFolderLock;
using testsupport::TempDir;

namespace {

// Another process holding the lock file as the program does; only system calls after the
// fork. Returns its pid once it holds the lock, or 0.
pid_t holdInChild(const QString& path)
{
    // Encoded before the fork, since the conversion allocates memory and the child is to make
    // system calls only.
    const QByteArray native = QFile::encodeName(path);
    int ready[2];
    if (::pipe(ready) != 0)
        return 0;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Zeroed start and length cover the whole file, and open file description locks require
        // l_pid to be 0.
        struct flock region {};
        region.l_type = F_WRLCK;
        region.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &region) != 0)
            ::_exit(1);
        // Sent only once the lock is held, so the parent cannot go on too early.
        [[maybe_unused]] const ssize_t told = ::write(ready[1], "h", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // A child that fails exits without writing. The read then returns 0 instead of blocking, but
    // only because the parent has closed its own write end.
    const bool held = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!held) {
        ::waitpid(child, nullptr, 0);
        return 0;
    }
    return child;
}

} // namespace

TEST(DataFolderLock, OneHolderAtATimeAndReleasedWithItsHolder)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("data/lock"));
    auto first = std::make_unique<DataFolderLock>(path);
    EXPECT_EQ(first->take(), DataFolderLock::State::ours);
    EXPECT_EQ(first->take(), DataFolderLock::State::ours);
    DataFolderLock second(path);
    // Both objects live in this process and still exclude each other, which classic per-process
    // fcntl locks would not do.
    EXPECT_EQ(second.take(), DataFolderLock::State::taken);
    EXPECT_EQ(second.take(), DataFolderLock::State::taken);
    first.reset();
    EXPECT_EQ(second.take(), DataFolderLock::State::ours);
}

TEST(DataFolderLock, AKilledHolderLeavesNothingStale)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("lock"));
    const pid_t holder = holdInChild(path);
    ASSERT_GT(holder, 0);
    DataFolderLock lock(path);
    EXPECT_EQ(lock.take(), DataFolderLock::State::taken);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // The object that was refused before succeeds now, with no clean-up of the file in between.
    EXPECT_EQ(lock.take(), DataFolderLock::State::ours);
}

TEST(DataFolderLock, TheFileAndANewFolderAreOwnerOnly)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("new/lock"));
    DataFolderLock lock(path);
    ASSERT_EQ(lock.take(), DataFolderLock::State::ours);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.file(QStringLiteral("new"))).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(DataFolderLock::besideHistory(dir.file(QStringLiteral("new/history.json"))), path);
}

// A link in the lock's place is not followed: what it points to is neither made nor locked.
TEST(DataFolderLock, ALinkInItsPlaceIsNotFollowed)
{
    TempDir dir;
    const QString target = dir.file(QStringLiteral("elsewhere"));
    const QString path = dir.file(QStringLiteral("lock"));
    // The target does not exist, so an open that followed the link with O_CREAT would make it.
    ASSERT_TRUE(QFile::link(target, path));
    DataFolderLock lock(path);
    EXPECT_EQ(lock.take(), DataFolderLock::State::unavailable);
    EXPECT_FALSE(QFileInfo::exists(target));
}
