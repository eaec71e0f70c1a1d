#include "DBusNotifier.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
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
const QString desktopId = QStringLiteral("net.ostrelvideodownloader");

// A notification server answers at once or not at all; do not hold the caller for long.
constexpr int answerTimeoutMs = 2000;

// The program a desktop entry's Exec line starts, or empty.
QString execProgram(const QString& entryPath)
{
    QFile entry(entryPath);
    if (!entry.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inMainGroup = false;
    while (!entry.atEnd()) {
        const QString line = QString::fromUtf8(entry.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup || !line.startsWith(QLatin1String("Exec=")))
            continue;
        QString command = line.mid(5).trimmed();
        QString program;
        if (command.startsWith(QLatin1Char('"'))) {
            const qsizetype end = command.indexOf(QLatin1Char('"'), 1);
            program = end > 0 ? command.mid(1, end - 1) : QString();
        } else {
            program = command.section(QLatin1Char(' '), 0, 0);
        }
        if (!program.isEmpty() && !program.contains(QLatin1Char('/')))
            program = QStandardPaths::findExecutable(program);
        return program;
    }
    return {};
}

} // namespace

DBusNotifier::DBusNotifier(QObject* parent)
    : DBusNotifier(QDBusConnection::sessionBus(), parent)
{
}

DBusNotifier::DBusNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
}

void DBusNotifier::post(const QString& key, const QString& title, const QString& body, bool sound)
{
    if (!m_bus.isConnected())
        return;
    m_waiting.append({key, title, body, sound});
    if (m_markup == Markup::unknown)
        askCapabilities();
    if (m_markup != Markup::asking)
        flush();
}

void DBusNotifier::askCapabilities()
{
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
        flush();
    });
}

void DBusNotifier::flush()
{
    const QList<Post> waiting = std::exchange(m_waiting, {});
    for (const Post& post : waiting)
        send(post);
}

void DBusNotifier::send(const Post& post)
{
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), desktopId);
    if (post.sound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    const QString body = m_markup == Markup::markup ? post.body.toHtmlEscaped() : post.body;

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface,
                                                       QStringLiteral("Notify"));
    call << QStringLiteral("Ostrel Video Downloader") << m_ids.value(post.key, 0u) << QString()
         << post.title << body << QStringList() << hints << qint32(-1);

    // Asynchronous: a slow server must never stall the caller (the main thread).
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    const QString key = post.key;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<uint> reply = *finished;
                finished->deleteLater();
                if (reply.isError())
                    return;
                m_ids.insert(key, reply.value());
                emit posted(key, reply.value());
            });
}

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
        QMetaObject::invokeMethod(context, [answer = std::move(answer)] { answer(false); },
                                  Qt::QueuedConnection);
        return;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, interface, QStringLiteral("GetServerInformation"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, answerTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [answer = std::move(answer)](QDBusPendingCallWatcher* finished) {
                         const bool granted = !finished->isError();
                         finished->deleteLater();
                         answer(granted);
                     });
}

bool DBusNotifier::installed(const QStringList& applicationFolders, const QString& program)
{
    const QStringList folders =
        applicationFolders.isEmpty()
            ? QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)
            : applicationFolders;
    const QString self = QFileInfo(program.isEmpty() ? QCoreApplication::applicationFilePath()
                                                     : program)
                             .canonicalFilePath();
    if (self.isEmpty())
        return false;
    bool found = false;
    for (const QString& folder : folders) {
        const QString started =
            execProgram(folder + QLatin1Char('/') + desktopId + QStringLiteral(".desktop"));
        if (!started.isEmpty() && QFileInfo(started).canonicalFilePath() == self) {
            found = true;
            break;
        }
    }
    return found;
}

bool DBusNotifier::runsAsDesktopApplication(const QStringList& applicationFolders,
                                            const QString& program, const QDBusConnection& bus)
{
    return installed(applicationFolders, program) && serverAnswers(bus);
}

void DBusNotifier::requestDesktopApplication(QObject* context, std::function<void(bool)> answer,
                                             const QStringList& applicationFolders,
                                             const QString& program, const QDBusConnection& bus)
{
    if (!context || !answer)
        return;
    if (!installed(applicationFolders, program)) {
        QMetaObject::invokeMethod(context, [answer = std::move(answer)] { answer(false); },
                                  Qt::QueuedConnection);
        return;
    }
    requestPermission(context, std::move(answer), bus);
}

} // namespace platform
