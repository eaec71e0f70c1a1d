#include "DataFolderLock.h"

#include "PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// An open-file-description lock: unlike a classic record lock it is not dropped when this
// process closes some other descriptor of the same file, and unlike flock it also holds on
// NFS. Kernels before 3.15 lack it; flock then stands in.
DataFolderLock::State lockDescription(int fd)
{
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_start = 0;
    region.l_len = 0;
    region.l_pid = 0;
    int result = 0;
    while ((result = ::fcntl(fd, F_OFD_SETLK, &region)) != 0 && errno == EINTR) {
    }
    if (result == 0)
        return DataFolderLock::State::ours;
    if (errno == EAGAIN || errno == EACCES)
        return DataFolderLock::State::taken;
    if (errno != EINVAL)
        return DataFolderLock::State::unavailable;
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result == 0)
        return DataFolderLock::State::ours;
    return errno == EWOULDBLOCK ? DataFolderLock::State::taken : DataFolderLock::State::unavailable;
}

} // namespace

DataFolderLock::DataFolderLock(QString path)
    : m_path(std::move(path))
{
}

DataFolderLock::~DataFolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString DataFolderLock::besideHistory(const QString& historyFile)
{
    return QFileInfo(historyFile).dir().filePath(QStringLiteral("lock"));
}

DataFolderLock::State DataFolderLock::take()
{
    if (m_state == State::ours)
        return m_state;
    if (m_fd < 0) {
        makePrivateFolder(QFileInfo(m_path).absolutePath());
        // Never through a link, and never inherited by a program we start.
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            m_state = State::unavailable;
            return m_state;
        }
    }
    m_state = lockDescription(m_fd);
    return m_state;
}

} // namespace platform
