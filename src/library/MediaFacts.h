#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace platform {
class ChildStop;
} // namespace platform

// The probed one-line summary of a saved file, and the probe that makes it.
//
// The library never runs the probe itself: it gets it through Library::Environment::probe,
// which app/ fills with this one (engine::mediaProbe) and tests with fakes.
struct MediaFacts {
    QString summary;

    bool operator==(const MediaFacts&) const = default;

    struct Inspection;

    // Whether `path` is a regular, readable, non-empty local media file the application may
    // hand to ffprobe, ffmpeg or the desktop.
    static bool playable(const QString& path);
    // Probes the file with ffprobe and cuts a preview frame with ffmpeg; blocking, call it off
    // the main thread. Tools are looked up in `toolFolders`; both run under `stop` when given.
    static Inspection inspect(const QString& path, const QStringList& toolFolders,
                              const std::shared_ptr<platform::ChildStop>& stop = {});

    // What ffprobe's JSON output says of a file with the extension `extension`; nothing when
    // the output is no usable probe.
    struct Probe;
    static std::optional<Probe> readProbe(const QByteArray& output, const QString& extension);
};

struct MediaFacts::Probe {
    MediaFacts facts;
    double duration = 0;                 // seconds, above 0
    std::optional<qint64> videoIndex;    // the stream a preview frame is cut from
};

struct MediaFacts::Inspection {
    std::optional<MediaFacts> facts;
    std::optional<QByteArray> preview; // JPEG bytes
};
