#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

struct TransferOptions;

// What a running transfer reports, always delivered on the main thread.
struct TransferEvent {
    enum class Kind { title, artist, profile, progress, saved, finished };

    Kind kind = Kind::finished;
    QString text;                    // title, artist, profile, progress status text, saved path
    std::optional<double> fraction;  // progress only
    std::optional<QString> message;  // finished only: none for success
    // finished only: the job was cancelled. Carried beside the text, because yt-dlp may end a
    // job with a message of the same words that is a failure all the same.
    bool cancelled = false;

    static TransferEvent title(const QString& t) { return {Kind::title, t, {}, {}, false}; }
    static TransferEvent artist(const QString& a) { return {Kind::artist, a, {}, {}, false}; }
    static TransferEvent profile(const QString& p) { return {Kind::profile, p, {}, {}, false}; }
    static TransferEvent progress(std::optional<double> f, const QString& status)
    {
        return {Kind::progress, status, f, {}, false};
    }
    static TransferEvent saved(const QString& path) { return {Kind::saved, path, {}, {}, false}; }
    static TransferEvent finished(std::optional<QString> message, bool cancelled = false)
    {
        return {Kind::finished, {}, {}, std::move(message), cancelled};
    }
    // The end of a cancelled job: "Cancelled", whatever the job had reached.
    static TransferEvent cancel() { return finished(QStringLiteral("Cancelled"), true); }

    bool operator==(const TransferEvent&) const = default;
};

// What the library needs of a running job.
class RunningTransfer {
public:
    virtual ~RunningTransfer() = default;
    // Begins the job; a second call does nothing.
    virtual void start() = 0;
    // Asks a started job to end early; it still ends with its one finished event.
    virtual void cancel() = 0;
};

using TransferCallback = std::function<void(const TransferEvent&)>;
using TransferFactory = std::function<std::shared_ptr<RunningTransfer>(
    const QString& link, const TransferOptions& options, TransferCallback callback)>;
