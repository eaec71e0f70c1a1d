#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running application per user: the first process listens on a local socket; a later
// launch connects, asks it to show its window and exits.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // `name` is the socket name; empty: one per user.
    explicit SingleInstance(const QString& name = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the first instance (true), or hands over to the running one (false).
    bool claim();
    // Whether a first instance was told to show itself by the failed claim.
    bool handedOver() const { return m_handedOver; }

    static QString defaultName();

signals:
    // Another launch asked for the main window.
    void reopen();

private:
    bool tellRunning();

    QString m_name;
    QLocalServer* m_server = nullptr;
    bool m_handedOver = false;
};
