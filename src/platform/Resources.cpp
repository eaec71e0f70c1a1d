/*
 * Looks for resources in the folder set by the caller, else beside the program, else in the
 * installed share folder. The folder is worked out anew on each lookup, so a changed setting
 * applies at once.
 */
#include "Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform {

namespace {

QString& chosenFolder()
{
    static QString folder;
    return folder;
}

QString programFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Works before the application object exists.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

} // namespace

QString resourceFolder()
{
    if (!chosenFolder().isEmpty())
        return chosenFolder();
    const QString here = programFolder();
    const QString beside = here + QStringLiteral("/resources");
    if (QFileInfo(beside).isDir())
        return beside;
    // A program in /usr/bin gives /usr/share/ostrel-video-downloader, whether or not it exists.
    return QDir::cleanPath(here + QStringLiteral("/../share/ostrel-video-downloader"));
}

void setResourceFolder(const QString& folder)
{
    chosenFolder() = folder;
}

QString resourcePath(const QString& name)
{
    const QString path = resourceFolder() + QLatin1Char('/') + name;
    return QFileInfo::exists(path) ? path : QString();
}

} // namespace platform
