#pragma once

#include "Notifier.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QString>

#include <memory>
#include <optional>

namespace platform {

// Keeps the machine from idle sleep through logind: Inhibit("idle", …, "block") on the
// system bus, holding the returned descriptor while wanted. Without a bus nothing is held.
// The system bus is only connected to when something is first to be held, not at start-up.
// The call never waits for logind: the answer is taken when it comes (main thread), and a
// lock that arrives after `release` is let go at once.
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
    // The Inhibit call waiting for its answer, if any; its answer is used only while wanted.
    std::unique_ptr<QDBusPendingCallWatcher> m_pending;
    bool m_wanted = false;
};

} // namespace platform
