#pragma once

#include "Notifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace platform {

// Desktop notifications through org.freedesktop.Notifications on the session bus. Posting
// again for a key replaces that key's notification. Without a bus nothing happens.
//
// Bodies carry titles taken from web pages. A server that reads markup in bodies would
// otherwise render their tags (links, images of local files), so for such a server the
// body is escaped; the first post asks the server which kind it is, and asks again once
// another server has taken the name (or none had it when asked).
class DBusNotifier : public QObject, public Notifier {
    Q_OBJECT

public:
    explicit DBusNotifier(QObject* parent = nullptr);
    explicit DBusNotifier(const QDBusConnection& bus, QObject* parent = nullptr);

    void post(const QString& key, const QString& title, const QString& body, bool sound) override;

    // Whether a notification server answers on the bus (the "permission" of this platform).
    static bool serverAnswers(const QDBusConnection& bus = QDBusConnection::sessionBus());
    // The same question without waiting: `answer` runs later on `context`'s thread with
    // whether a server answered, and not at all once `context` is gone.
    static void requestPermission(QObject* context, std::function<void(bool granted)> answer,
                                  const QDBusConnection& bus = QDBusConnection::sessionBus());

    // Whether this process is the installed desktop application: a desktop entry
    // "net.ostrelvideodownloader.desktop" in one of `applicationFolders` (empty: the XDG
    // application folders) starts `program` (empty: this executable). Only then is the
    // application given a notifier. Reads files only; whether a server answers is asked
    // each time a notification is due, so a server that starts later is used.
    static bool installedAsDesktopApplication(const QStringList& applicationFolders = {},
                                              const QString& program = {});
    // The same question for the start-up: `answer` runs later on `context`'s thread, never
    // inside this call, and not at all once `context` is gone.
    static void requestDesktopApplication(QObject* context, std::function<void(bool yes)> answer,
                                          const QStringList& applicationFolders = {},
                                          const QString& program = {});

signals:
    // A server accepted the notification for `key` under `id` (tests wait on it).
    void posted(const QString& key, uint id);

private:
    struct Post {
        QString key, title, body;
        bool sound;
    };
    enum class Markup { unknown, asking, plain, markup };

    void askCapabilities();
    void serverChanged();
    void flush();
    void send(const Post& post);

    QDBusConnection m_bus;
    QHash<QString, uint> m_ids;
    QList<Post> m_waiting;
    Markup m_markup = Markup::unknown;
};

} // namespace platform
