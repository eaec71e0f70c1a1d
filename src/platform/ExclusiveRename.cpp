#include "ExclusiveRename.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

int exclusiveRenameByLink(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // link() fails with EEXIST instead of replacing, which is the whole point here.
    if (::link(source.constData(), target.constData()) != 0)
        return errno;
    // The file now has its final name; a left-over second name only costs a directory entry.
    ::unlink(source.constData());
    return 0;
}

int exclusiveRename(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    // Some file systems (and old kernels) do not know the flag at all.
    if (error == EINVAL || error == ENOSYS)
        return exclusiveRenameByLink(from, to);
    return error;
}

} // namespace platform
