#pragma once

#include <QString>

namespace platform {

// Posts desktop notifications. One notification per `key`: posting again with the same key
// replaces the earlier one.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void post(const QString& key, const QString& title, const QString& body, bool sound) = 0;
};

// Keeps the machine from idle sleep while held.
class IdleInhibitor {
public:
    virtual ~IdleInhibitor() = default;
    // Asks for the inhibition with the given reason; false when the system offers none. The
    // answer may come later: `held` counts an inhibition being asked for as held, so a
    // caller asks once and releases what it no longer wants, answered or not.
    virtual bool acquire(const QString& reason) = 0;
    virtual void release() = 0;
    virtual bool held() const = 0;
};

} // namespace platform
