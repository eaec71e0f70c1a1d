#include "RecordingDesktop.h"

#include <QDBusConnection>

namespace testsupport {

RecordingDesktop::RecordingDesktop()
    : DesktopService(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/ostrel-no-bus"),
                                                   QStringLiteral("ostrel-test-no-bus")))
{
}

void RecordingDesktop::open(const QUrl& url, Done done)
{
    opened.append(url);
    if (done)
        done(openWorks);
}

void RecordingDesktop::reveal(const QString& file, Done done)
{
    revealed.append(file);
    if (realFileManagerRules)
        DesktopService::reveal(file, std::move(done));
    else if (done)
        done(revealWorks);
}

void RecordingDesktop::showFolder(const QString& folder, Done done)
{
    folders.append(folder);
    if (realFileManagerRules)
        DesktopService::showFolder(folder, std::move(done));
    else if (done)
        done(folderWorks);
}

QString RecordingDesktop::clipboardText() const
{
    return clipboard;
}

} // namespace testsupport
