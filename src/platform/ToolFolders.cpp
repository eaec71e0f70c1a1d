#include "ToolFolders.h"

#include <QDir>

namespace platform {

QStringList toolFolders()
{
    return {
        QStringLiteral("/home/linuxbrew/.linuxbrew/bin"),
        QDir::homePath() + QStringLiteral("/.local/bin"),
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

} // namespace platform
