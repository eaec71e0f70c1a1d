#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Library;
class QTimer;

// Checks the followed sources for new uploads, on a repeating timer and on demand, and
// queues every new entry as a download job. Lives on the main thread; the only background
// work is each source's listing, one at a time.
class SubscriptionMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    // Lists one canonical source address: its ids, newest first, or none. Runs on a worker.
    using Listing = std::function<std::optional<QStringList>(const QString& address)>;

    // The one monitor of the application, made on first use with the real listing.
    static SubscriptionMonitor& shared();

    // `listing` empty: yt-dlp from the platform's tool folders. `hour` is the length of one
    // hour of the check interval (tests shorten it).
    explicit SubscriptionMonitor(Listing listing = {},
                                 std::chrono::milliseconds hour = std::chrono::hours(1),
                                 QObject* parent = nullptr);
    ~SubscriptionMonitor() override;

    bool busy() const { return m_busy; }
    QString status() const { return m_status; }
    // Hours between timer checks of the running timer; 0 while there is none.
    int cadence() const { return m_cadence; }
    // The running timer, if any (tests look at it).
    const QTimer* timer() const { return m_timer; }

    // Adopts the library and starts, restarts or stops the timer.
    void sync(Library* library);
    // Checks `only`, or every followed source. Returns at once; a request during a running
    // check is dropped.
    void check(Library* library, const std::optional<QString>& only = std::nullopt);

    // Emitted when a check has ended and its summary is in `status` (tests wait on it).
    Q_SIGNAL void checked();
    Q_SIGNAL void busyChanged();
    Q_SIGNAL void statusChanged();

private:
    struct Run;

    void next(const std::shared_ptr<Run>& run);
    void apply(const std::shared_ptr<Run>& run, const std::optional<QStringList>& listed);
    void finish(const std::shared_ptr<Run>& run);
    void setBusy(bool busy);
    void setStatus(const QString& status);

    bool m_busy = false;
    QString m_status;
    QTimer* m_timer = nullptr;
    QPointer<Library> m_library;
    int m_cadence = 0;
    Listing m_listing;
    std::chrono::milliseconds m_hour;
};
