/*
 * Stands in for the desktop service by noting each request before answering it, so a callback
 * already finds its own request in the lists. Requests for the file manager pass through answer(),
 * which picks the scripted reply or the base class's rules.
 */
#include "RecordingDesktop.h"

#include <QDBusConnection>
#include <utility>

namespace testsupport {

// Nothing listens at this address, and the connection's own name keeps it apart from the shared
// session bus connection.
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
    answer(revealWorks, std::move(done), [this, file](Done real) { DesktopService::reveal(file, std::move(real)); });
}

void RecordingDesktop::showFolder(const QString& folder, Done done)
{
    folders.append(folder);
    answer(folderWorks, std::move(done),
           [this, folder](Done real) { DesktopService::showFolder(folder, std::move(real)); });
}

void RecordingDesktop::answer(bool works, Done done, const std::function<void(Done)>& realRules) const
{
    // On this path `works` is ignored and the base class receives `done`.
    if (realFileManagerRules)
        realRules(std::move(done));
    else if (done)
        done(works);
}

QString RecordingDesktop::clipboardText() const
{
    return clipboard;
}

} // namespace testsupport
