#pragma once

#include "AudioTool.h"

#include "platform/ToolFolders.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace sampleio {
class Feed;
} // namespace sampleio

// The worker behind one operation of the Media Tools sheet: probing a local file or exporting
// a copy of it. Made fresh per operation and run on one background thread (an export adds one
// of its own for its decode, and separate() one or two for the later stages of its work, each
// ended before it returns); cancel() may come from any thread at any time.
//
// Operations end with a value, a LocalMediaJob::Failure (a sentence for the user) or a
// LocalMediaJob::Cancelled, which the sheet tells apart by its type.
class LocalMediaJob {
public:
    struct Info {
        double duration = 0; // seconds, finite and > 0
        bool video = false;  // a real video stream; a cover picture does not count
        bool audio = false;
        int channels = 0;    // of the first audio stream; 0 when unknown or without audio

        bool operator==(const Info&) const = default;
    };

    class Failure : public std::exception {
    public:
        explicit Failure(QString message);
        const QString& message() const { return m_message; }
        QString errorDescription() const { return m_message; }
        const char* what() const noexcept override { return m_utf8.constData(); }

    private:
        QString m_message;
        QByteArray m_utf8;
    };

    class Cancelled : public std::exception {
    public:
        const char* what() const noexcept override { return "cancelled"; }
    };

    // The echo to cancel before the spectral rule of Remove Echo.
    struct Echo {
        int lag = 0;      // frames, 1200 … 21600
        float gain = 0;   // −0.78 … 0.78
    };

    struct Separation {
        int channels = 2; // of the rewritten file, 1 or 2
        float gain = 1;   // to apply when encoding, at most 1
    };

    // `toolFolders`: where ffmpeg and ffprobe are looked for, in order.
    explicit LocalMediaJob(QStringList toolFolders = platform::toolFolders());
    ~LocalMediaJob();
    LocalMediaJob(const LocalMediaJob&) = delete;
    LocalMediaJob& operator=(const LocalMediaJob&) = delete;

    // Stops the job for good: a running tool gets SIGTERM, and SIGKILL 2.0 s later if that
    // very process still runs. Safe from any thread, any number of times.
    void cancel();
    bool isCancelled() const;

    // Checks and probes a local file (a file URL without host or with host "localhost").
    Info probe(const QUrl& file);

    // A trimmed MP4 clip, an MP3, or, with a tool, a processed 24-bit FLAC of `source`, saved
    // in `folder` under a name that never replaces a file. Returns the saved file's URL.
    QUrl exportCopy(const QUrl& source, const QUrl& folder, bool audioOnly, double start,
                    double end, std::optional<AudioTool> tool);

    // Rewrites a raw file of interleaved stereo float samples at 48 kHz in place with the
    // tool's output; same frame count, no delay.
    Separation separate(const QString& path, AudioTool tool, bool mono);

    // Looks for one dominant echo 25 to 450 ms late. `fd` reads the raw sample file from
    // offset 0 and is left at offset 0.
    std::optional<Echo> estimateEcho(int fd);

    // Runs ffmpeg or ffprobe with "-v error" and `arguments`; returns its merged output when
    // it exits with status 0. `error` is the sentence for a failure not recognised otherwise.
    QByteArray execute(const QString& name, const QStringList& arguments, const QString& error);

    // The restrictions placed in front of every "-i" that reads the user's file.
    static const QStringList& localInput();
    // Reads ffprobe's JSON answer into an Info.
    static Info parseProbe(const QByteArray& json);
    // A number written with "%.6f" whatever the process locale.
    static QString decimal(double value);
    // The output name without extension: the source's name without its extension, cut to at
    // most 180 bytes of UTF-8 at a character boundary, then " – " and `label`.
    static QString outputStem(const QString& sourceFileName, const QString& label);

    // Seams for tests and benchmarks.
    // Called on the thread that started the tool, right after it was started; the export
    // starts its decode on a thread of its own.
    using LaunchObserver = std::function<void(const QString& name, const QStringList& arguments)>;
    void setLaunchObserver(LaunchObserver observer) { m_launchObserver = std::move(observer); }
    // Replaces the tool's per-bin rule in separate(): sets the mid factor u and side factor t.
    using BinRule = std::function<void(int bin, float& mid, float& side)>;
    void setBinRule(BinRule rule) { m_binRule = std::move(rule); }
    // Runs all of separate() on the calling thread, as it does where no second thread can be had.
    void setSingleThreaded(bool single) { m_stageThreads = single ? 0 : 2; }
    // Lets separate() start at most `count` threads besides the calling one (0 to 2), as where
    // only that many can be had, also while it follows a decode.
    void setStageThreads(int count) { m_stageThreads = count; }
    // As separate() above, on a sample file that `feed` says may still be growing.
    Separation separate(const QString& path, AudioTool tool, bool mono, sampleio::Feed* feed);

private:
    struct Shared;

    // As the public one, on a sample file that `feed` says may still be growing.
    std::optional<Echo> estimateEcho(int fd, sampleio::Feed* feed);
    // Reads the stopped flag under the lock; throws Cancelled when it is set.
    void throwIfCancelled() const;

    std::shared_ptr<Shared> m_shared;
    QStringList m_toolFolders;
    LaunchObserver m_launchObserver;
    BinRule m_binRule;
    // Threads separate() may start besides the calling one; −1: two for a whole file, none
    // while it follows a decode (one thread keeps up with ffmpeg, and more would only take
    // processors from it).
    int m_stageThreads = -1;
};
