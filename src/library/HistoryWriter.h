#pragma once

#include "Item.h"
#include "Preferences.h"
#include "TransferOptions.h"

#include <QList>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Writes the history file on a thread of its own, so that a large history never holds up the
// main thread. Only the newest state waiting to be written is kept: states handed in while a
// write runs replace each other, and the next write takes the last one. Each write is
// atomic (a temporary file in the same folder, then a rename) and leaves the file 0600.
class HistoryWriter {
public:
    struct State {
        QList<Item> items;  // all of them; the writer picks what is kept
        TransferOptions options;
        Preferences preferences;
    };
    struct Result {
        quint64 ticket = 0;  // the newest state this write covered
        bool saved = false;
        qint64 bytes = 0;
    };

    // `before` (optional) and `written` run on the writer's thread before and after every
    // write.
    HistoryWriter(const QString& file, std::function<void()> before,
                  std::function<void(const Result&)> written);
    // Finishes what was handed in, then stops.
    ~HistoryWriter();

    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // Hands in a state to write; returns its ticket.
    quint64 submit(State state);
    // Blocks until the state of `ticket` (or a newer one) is written; returns that write.
    Result wait(quint64 ticket);

    // The save itself, as the thread runs it: folder, kept items, encoding, atomic write.
    static Result write(const QString& file, const State& state);

private:
    void run();

    const QString m_file;
    const std::function<void()> m_before;
    const std::function<void(const Result&)> m_written;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<State> m_pending;
    quint64 m_submitted = 0;
    Result m_last;
    bool m_stopping = false;
    std::thread m_thread;
};
