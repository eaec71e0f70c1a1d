#pragma once

#include "Notifier.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>

#include <optional>

namespace platform {

// Keeps the machine from idle sleep through logind: Inhibit("idle", …, "block") on the
// system bus, holding the returned descriptor while wanted. Without a bus nothing is held.
// The system bus is only connected to when something is first to be held, not at start-up.
class LogindInhibitor : public IdleInhibitor {
public:
    LogindInhibitor();
    explicit LogindInhibitor(const QDBusConnection& bus);
    ~LogindInhibitor() override;

    bool acquire(const QString& reason) override;
    void release() override;
    bool held() const override;

private:
    QDBusConnection& bus();

    std::optional<QDBusConnection> m_bus;
    QDBusUnixFileDescriptor m_lock;
};

} // namespace platform
