#pragma once

#include <QString>

namespace platform {

// Whether this process is the one that works on a data folder. An advisory lock on a small
// file in that folder, held on an open file description for the life of the process: the
// kernel lets it go when the process ends in any way, a SIGKILL included, so it is never
// left stale, and it holds whatever runtime folder, display or session bus a copy runs with.
class DataFolderLock {
public:
    enum class State {
        ours,        // this process holds it
        taken,       // another process holds it
        unavailable, // the file cannot be made or locked (the copy then runs on its own)
    };

    // `path`: the lock file; its folder is made (owner only) when missing.
    explicit DataFolderLock(QString path);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    // Tries once, without waiting. Taking it again while held is `ours`.
    State take();
    State state() const { return m_state; }
    QString path() const { return m_path; }

    // The lock file beside `historyFile`.
    static QString besideHistory(const QString& historyFile);

private:
    QString m_path;
    int m_fd = -1;
    State m_state = State::unavailable;
};

} // namespace platform
