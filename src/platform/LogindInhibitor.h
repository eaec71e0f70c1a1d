#pragma once

#include "Notifier.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>

namespace platform {

// Keeps the machine from idle sleep through logind: Inhibit("idle", …, "block") on the
// system bus, holding the returned descriptor while wanted. Without a bus nothing is held.
class LogindInhibitor : public IdleInhibitor {
public:
    LogindInhibitor();
    explicit LogindInhibitor(const QDBusConnection& bus);
    ~LogindInhibitor() override;

    bool acquire(const QString& reason) override;
    void release() override;
    bool held() const override;

private:
    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_lock;
};

} // namespace platform
