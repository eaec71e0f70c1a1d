#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace platform {

// The desktop's way to reach a running application: the first copy owns the well-known name
// on the session bus and exports org.freedesktop.Application on the object path made from it;
// a later launch calls Activate there with what its launcher handed it (the X11 startup id,
// the Wayland activation token) and ends.
//
// Only this user is trusted either way: a launch calls only a name owner that runs as this
// user, and the running copy answers only callers that run as this user.
class ApplicationBus : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    static QString serviceName();
    static QString objectPath();

    explicit ApplicationBus(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                            QObject* parent = nullptr);
    ~ApplicationBus() override;

    // Owns the name and exports the interface; false without a bus or when the name has an
    // owner already.
    bool claim();
    bool claimed() const { return m_claimed; }

    // Asks the name's owner to activate; true once it answered. False without a bus, without
    // an owner, for an owner of another user, or when no answer came within `timeoutMs`.
    static bool activateRunning(const QVariantMap& platformData, int timeoutMs = 5000,
                                const QDBusConnection& bus = QDBusConnection::sessionBus());

    // What this launch's environment says for the running copy: "desktop-startup-id" from
    // DESKTOP_STARTUP_ID and "activation-token" from XDG_ACTIVATION_TOKEN, where set.
    static QVariantMap launchPlatformData();

public slots:
    // org.freedesktop.Application. Open and ActivateAction have nothing of their own here
    // (the program opens no files and exports no actions): each shows the window as
    // Activate does.
    Q_SCRIPTABLE void Activate(const QVariantMap& platform_data);
    Q_SCRIPTABLE void Open(const QStringList& uris, const QVariantMap& platform_data);
    Q_SCRIPTABLE void ActivateAction(const QString& action_name, const QVariantList& parameter,
                                     const QVariantMap& platform_data);

signals:
    // A later launch (or the desktop) asked for the window.
    void activated(const QVariantMap& platformData);

private:
    bool callerIsUs();

    QDBusConnection m_bus;
    bool m_claimed = false;
};

} // namespace platform
