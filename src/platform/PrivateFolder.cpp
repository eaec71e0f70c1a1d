/*
 * Walks the absolute path from the root down, making each missing folder and stopping at the first
 * piece that fails; folders made before that stay.
 */
#include "PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

bool makePrivateFolder(const QString& folder)
{
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QStringList pieces = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& piece : pieces) {
        path += QLatin1Char('/') + piece;
        const QByteArray native = QFile::encodeName(path);
        struct stat info {};
        // stat follows symbolic links, so a link to a folder passes as a folder.
        if (::stat(native.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return false;
            continue;
        }
        if (::mkdir(native.constData(), 0700) != 0) {
            // Another process may have made the folder since the stat above; it then counts as
            // existing and keeps its mode.
            if (errno == EEXIST && ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode))
                continue;
            return false;
        }
        // The umask may only take bits away, but say exactly what the folder gets.
        if (::chmod(native.constData(), 0700) != 0)
            return false;
    }
    return true;
}

} // namespace platform
