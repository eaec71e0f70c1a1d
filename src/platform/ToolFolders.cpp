#include "ToolFolders.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

QString homebrewFolder()
{
    return QStringLiteral("/home/linuxbrew/.linuxbrew/bin");
}

QString userFolder()
{
    return QDir::homePath() + QStringLiteral("/.local/bin");
}

QStringList toolFolders()
{
    return {
        homebrewFolder(),
        userFolder(),
        QStringLiteral("/usr/local/bin"),
        QStringLiteral("/usr/bin"),
    };
}

QStringList systemBinFolders()
{
    return {QStringLiteral("/usr/bin"), QStringLiteral("/bin"), QStringLiteral("/usr/sbin"),
            QStringLiteral("/sbin")};
}

QString childPath(const QStringList& folders)
{
    return (folders + systemBinFolders()).join(QLatin1Char(':'));
}

QString temporaryFolder()
{
    // Qt gives an empty path for a TMPDIR that does not exist, and a file's path for one that
    // names a file; running children there, or making folders under it, would fail.
    const QString given = QDir::tempPath();
    if (!given.isEmpty() && QFileInfo(given).isDir())
        return given;
    return QFileInfo(QStringLiteral("/tmp")).canonicalFilePath();
}

} // namespace platform
