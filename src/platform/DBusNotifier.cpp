/*
 * Sends desktop notifications over the session bus and checks whether a server answers and whether
 * a desktop entry starts this program. A post is queued first and goes out once m_markup says how
 * bodies must be written; while that is unknown, a post triggers one question to the server, and
 * the reply empties the queue. m_ids keeps the id the server gave for a key, so that a later post
 * can replace the earlier notification. A change of server clears the ids and, unless a question
 * is pending, the markup answer. The static checks use none of this state.
 */
#include "DBusNotifier.h"

#include "LoginItem.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVariantMap>

#include <utility>

namespace platform {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
// Used as the desktop-entry hint, as the icon name and as the base name of the entry looked up in
// installedAsDesktopApplication(), so these three change together.
const QString desktopId = QStringLiteral("net.ostrelvideodownloader");

// A notification server answers at once or not at all; do not hold the caller for long.
constexpr int answerTimeoutMs = 2000;

// The icon of the desktop entry, for servers that do not read the entry themselves.
const QString iconName = desktopId;

} // namespace

DBusNotifier::DBusNotifier(QObject* parent)
    : DBusNotifier(QDBusConnection::sessionBus(), parent)
{
}

DBusNotifier::DBusNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
    // Without a bus there is no owner to watch, and post() returns early on the same test.
    if (!m_bus.isConnected())
        return;
    // A server that starts (or restarts) later knows neither our ids nor need it read markup
    // as the one before did.
    auto* watcher = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { serverChanged(); });
}

void DBusNotifier::serverChanged()
{
    // Ids belong to the server that gave them; sent to another one, they could name a notification
    // that is not ours.
    m_ids.clear();
    // A pending question keeps its state, because its reply handler sets the result and flushes
    // the queue. Resetting to unknown here would make the next post ask a second time.
    if (m_markup != Markup::asking)
        m_markup = Markup::unknown;
}

void DBusNotifier::post(const QString& key, const QString& title, const QString& body, bool sound)
{
    // Dropped before it is queued, so m_waiting cannot fill up with posts that no reply would ever
    // release.
    if (!m_bus.isConnected())
        return;
    m_waiting.append({key, title, body, sound});
    if (m_markup == Markup::unknown)
        askCapabilities();
    // After askCapabilities() the state is asking, so the post stays queued. Three posts made
    // before the reply cause one GetCapabilities call, then three Notify calls in the order they
    // were posted.
    if (m_markup != Markup::asking)
        flush();
}

void DBusNotifier::askCapabilities()
{
    // Set before the call goes out, so that posts arriving until the reply only join the queue.
    m_markup = Markup::asking;
    const QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface,
                                                             QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<QStringList> reply = *finished;
        finished->deleteLater();
        // A server that does not say is treated as one that reads markup: an escaped body
        // shows a stray entity at worst, an unescaped one may show whatever a page wants.
        m_markup = reply.isError() || reply.value().contains(QStringLiteral("body-markup"))
                       ? Markup::markup
                       : Markup::plain;
        // Has to run after m_markup is set and before the reset below, because send() reads it:
        // with unknown, the bodies would go out unescaped.
        flush();
        // No server had the name: the one that comes later is asked again.
        if (reply.isError() && reply.error().type() == QDBusError::ServiceUnknown)
            m_markup = Markup::unknown;
    });
}

void DBusNotifier::flush()
{
    // The list is moved out before the first send, so m_waiting is already empty while the loop
    // runs and no post is sent twice.
    const QList<Post> waiting = std::exchange(m_waiting, {});
    for (const Post& post : waiting)
        send(post);
}

// Relies on m_markup being settled as plain or markup, which holds when flush() is reached from
// post() or from the capabilities reply.
void DBusNotifier::send(const Post& post)
{
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), desktopId);
    if (post.sound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    const QString body = m_markup == Markup::markup ? post.body.toHtmlEscaped() : post.body;

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface,
                                                       QStringLiteral("Notify"));
    // The argument types form the D-Bus signature, hence 0u and qint32. Id 0 asks for a new
    // notification, a known id replaces that one, and -1 leaves the display time to the server.
    call << QStringLiteral("Ostrel Video Downloader") << m_ids.value(post.key, 0u) << iconName
         << post.title << body << QStringList() << hints << qint32(-1);

    // Asynchronous: a slow server must never stall the caller (the main thread).
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    const QString key = post.key;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<uint> reply = *finished;
                finished->deleteLater();
                // On an error the id stored earlier for this key, if there is one, stays in place.
                if (reply.isError())
                    return;
                m_ids.insert(key, reply.value());
                emit posted(key, reply.value());
            });
}

// Blocks the calling thread for up to 2000 ms. An error reply and a time-out both count as no
// server; requestPermission() asks the same without blocking.
bool DBusNotifier::serverAnswers(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return false;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, interface, QStringLiteral("GetServerInformation"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, answerTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void DBusNotifier::requestPermission(QObject* context, std::function<void(bool)> answer,
                                     const QDBusConnection& bus)
{
    if (!context || !answer)
        return;
    if (!bus.isConnected()) {
        // Queued even though the result is known, so the caller never sees its answer run inside
        // this call.
        QMetaObject::invokeMethod(context, [answer = std::move(answer)] { answer(false); },
                                  Qt::QueuedConnection);
        return;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, interface, QStringLiteral("GetServerInformation"));
    // The watcher is a child of `context`, so destroying the context also removes the watcher and
    // its connection, and the answer is dropped.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, answerTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [answer = std::move(answer)](QDBusPendingCallWatcher* finished) {
                         const bool granted = !finished->isError();
                         finished->deleteLater();
                         answer(granted);
                     });
}

bool DBusNotifier::installedAsDesktopApplication(const QStringList& applicationFolders,
                                                 const QString& program)
{
    const QStringList folders =
        applicationFolders.isEmpty()
            ? QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)
            : applicationFolders;
    // The canonical path resolves links and is empty when the file does not exist; without a real
    // path there is nothing to compare, so the result is no.
    const QString self = QFileInfo(program.isEmpty() ? QCoreApplication::applicationFilePath()
                                                     : program)
                             .canonicalFilePath();
    if (self.isEmpty())
        return false;
    for (const QString& folder : folders) {
        // The login item writes and reads the same format: one reader undoes its escapes.
        std::optional<QString> started =
            LoginItem::entryProgram(folder + QLatin1Char('/') + desktopId + QStringLiteral(".desktop"));
        // An entry that is missing, unreadable or has no usable Exec does not end the search, nor
        // does one that starts another program; the next folder is tried.
        if (!started)
            continue;
        // A bare command name is looked up in PATH, as a launcher would do. The result is empty
        // when nothing is found, which the next test rules out.
        if (!started->contains(QLatin1Char('/')))
            started = QStandardPaths::findExecutable(*started);
        if (!started->isEmpty() && LoginItem::samePath(*started, self))
            return true;
    }
    return false;
}

void DBusNotifier::requestDesktopApplication(QObject* context, std::function<void(bool)> answer,
                                             const QStringList& applicationFolders,
                                             const QString& program)
{
    if (!context || !answer)
        return;
    // The entry files are read here, on the caller's thread; only the delivery of the answer is
    // put off.
    const bool yes = installedAsDesktopApplication(applicationFolders, program);
    QMetaObject::invokeMethod(context, [answer = std::move(answer), yes] { answer(yes); },
                              Qt::QueuedConnection);
}

} // namespace platform
