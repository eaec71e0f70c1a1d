#include "ReplaceFile.h"

#include <QFile>
#include <QSaveFile>

namespace platform {

bool replaceFile(const QString& path, const QByteArray& bytes, std::optional<QFileDevice::Permissions> permissions)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (permissions)
        out.setPermissions(*permissions);
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        out.cancelWriting();
        return false;
    }
    if (!out.commit())
        return false;
    // The rename keeps the temporary file's permissions; a file system that did not take
    // them at creation is told once more.
    return !permissions || QFile::setPermissions(path, *permissions);
}

} // namespace platform
