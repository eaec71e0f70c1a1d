#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// The hand-over where no session bus is reached: the running copy listens on a local socket
// in a folder only its user can reach; a later launch connects, asks it to show its window
// and exits.
//
// A launch hands over only to a listener it can trust: the folder and the socket file belong
// to this user, the folder is closed to everybody else, and the process on the other end runs
// as this user. Anything else, and the launch gets no hand-over here.
//
// Plain AF_UNIX sockets under a QSocketNotifier: Qt's local sockets would bring Qt Network,
// and with it the Kerberos chain, into every start for these few bytes.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // `path` is the socket's full path; empty: defaultPath().
    explicit SingleInstance(const QString& path = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the first instance (true), or hands over to the running one (false).
    bool claim();
    // Tells a running copy to show itself; true when one of this user took the request.
    bool handOver();
    // Listens for later launches (a socket file nobody answers on is replaced); false when
    // there is no place of our own for the socket.
    bool listen();
    // Whether a first instance was told to show itself by the failed claim.
    bool handedOver() const { return m_handedOver; }
    // Whether this instance listens for later launches.
    bool listening() const;

    // The socket in $XDG_RUNTIME_DIR, or, when that is missing or not private, in a folder
    // of our own in the temporary folder.
    static QString defaultPath();
    // Whether `folder` is a real folder (no link) owned by this user and closed to others.
    static bool privateFolder(const QString& folder);

signals:
    // Another launch asked for the main window.
    void reopen();

private:
    enum class Peer { none, ours, foreign };
    Peer tellRunning();
    void accept();
    void stopListening();

    QString m_path;
    int m_listener = -1;
    QSocketNotifier* m_notifier = nullptr;
    bool m_handedOver = false;
};
