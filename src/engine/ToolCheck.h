#pragma once

#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

class QFileSystemWatcher;

namespace platform {
class ChildStop;
} // namespace platform

// What the views tell about the download tools: the names no tool folder holds, and yt-dlp
// among them when the copy found is too old for the job's command line (every job would fail
// with it). The folders are looked up at once; asking yt-dlp takes a process run of up to
// 20 seconds, so that runs on a worker thread, again whenever a tool folder changes and
// whenever a view calls refresh(). When the application's event loop ends, a question that
// runs is ended (the process would otherwise wait for it) and none is asked any more.
class ToolCheck : public QObject {
    Q_OBJECT

public:
    // `folders` empty: the platform's tool folders.
    explicit ToolCheck(QStringList folders = {}, QObject* parent = nullptr);
    ~ToolCheck() override;

    // The one check of the platform's tool folders that the windows and settings share; it
    // lives as long as the application object.
    static ToolCheck* shared();

    // The missing names in the order yt-dlp, ffmpeg, ffprobe, deno; yt-dlp also when the last
    // finished question found it outdated.
    QStringList missing() const;
    // Asks yt-dlp again; a call while a question runs asks once more after it.
    void refresh();
    // Whether a question is running or asked for.
    bool busy() const { return m_running; }

signals:
    // After every answer, and when a tool folder changed.
    void checked();

private:
    // None: the question was ended before yt-dlp answered.
    void answered(std::optional<bool> outdated);
    void watch();
    QString fingerprint() const;

    QStringList m_folders;
    QFileSystemWatcher* m_watcher = nullptr;
    QString m_fingerprint;
    std::shared_ptr<platform::ChildStop> m_stop;
    bool m_outdated = false;
    bool m_running = false;
    bool m_again = false;
};
