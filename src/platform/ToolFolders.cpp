#include "ToolFolders.h"

#include <QDir>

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

} // namespace platform
