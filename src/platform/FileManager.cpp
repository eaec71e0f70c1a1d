/*
 * Asks the desktop's file manager over D-Bus to show a file or folder. Both public methods go
 * through call(), which first asks the bus whether the service is running, then, if not, whether
 * it can be started on demand, and only then sends the request. Each step starts from the reply to
 * the one before, and the steps carry copies of what they need, so the FileManager object itself
 * may be gone by then.
 */
#include "platform/FileManager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString kBus = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");

// Runs `then` with the answer to `call` on `context`'s thread; dropped with `context`.
void whenAnswered(const QDBusPendingCall& call, QObject* context, std::function<void(const QDBusMessage&)> then)
{
    // Being a child of `context`, the watcher goes away with it and `then` is not called.
    auto* watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, then = std::move(then)] {
                         const QDBusMessage reply = watcher->reply();
                         watcher->deleteLater();
                         then(reply);
                     });
}

// An error reply or one without arguments counts as false, so a failed owner query leads on to the
// activation check.
bool firstBool(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
           && reply.arguments().constFirst().toBool();
}

} // namespace

FileManager::FileManager(const QDBusConnection& bus, int timeoutMs)
    : m_bus(bus), m_timeoutMs(timeoutMs)
{
}

void FileManager::showItem(const QString& file, QObject* context, Done done) const
{
    call(QStringLiteral("ShowItems"), file, context, std::move(done));
}

void FileManager::showFolder(const QString& folder, QObject* context, Done done) const
{
    call(QStringLiteral("ShowFolders"), folder, context, std::move(done));
}

void FileManager::call(const QString& method, const QString& path, QObject* context, Done done) const
{
    // Calling an empty std::function throws, so a missing callback becomes one that does nothing.
    if (!done)
        done = [](bool) {};
    if (path.isEmpty() || !context || !m_bus.isConnected()) {
        done(false);
        return;
    }
    const QDBusConnection bus = m_bus;
    // The limit applies to each call, not to the whole chain: with 3000 ms, three slow answers can
    // take about 9 seconds before `done` runs.
    const int timeoutMs = m_timeoutMs;
    const QString uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
    QPointer<QObject> guard(context);
    // Lets the later steps notice that the context has been destroyed instead of using a dangling
    // pointer.
    auto show = [bus, timeoutMs, method, uri, guard, done] {
        if (!guard)
            return;
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kService, method);
        // The method expects a list of URIs, even for one item, followed by a startup id.
        message << QStringList{uri} << QString();
        whenAnswered(bus.asyncCall(message, timeoutMs), guard,
                     [done](const QDBusMessage& reply) { done(reply.type() == QDBusMessage::ReplyMessage); });
    };
    // Without a running or activatable file manager the call would only wait for its time-out.
    QDBusMessage owner = QDBusMessage::createMethodCall(kBus, kBusPath, kBus, QStringLiteral("NameHasOwner"));
    owner << kService;
    whenAnswered(bus.asyncCall(owner, timeoutMs), context, [bus, timeoutMs, guard, show, done](const QDBusMessage& reply) {
        if (firstBool(reply)) {
            show();
            return;
        }
        if (!guard)
            return;
        // A service that is not running may still be activatable; the bus then starts it when the
        // ShowItems or ShowFolders call arrives.
        const QDBusMessage names =
            QDBusMessage::createMethodCall(kBus, kBusPath, kBus, QStringLiteral("ListActivatableNames"));
        whenAnswered(bus.asyncCall(names, timeoutMs), guard, [show, done](const QDBusMessage& listed) {
            const bool activatable = listed.type() == QDBusMessage::ReplyMessage && !listed.arguments().isEmpty()
                                     && listed.arguments().constFirst().toStringList().contains(kService);
            if (activatable)
                show();
            else
                done(false);
        });
    });
}

} // namespace platform
