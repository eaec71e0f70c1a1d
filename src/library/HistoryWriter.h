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

// Writes the history file, a large one on a thread of its own so that it never holds up the
// main thread. The thread starts with the first state handed in to it: a run whose saves are
// all small enough to write at once (writeNow) has none. Only the newest state waiting to be
// written is kept: states handed in while a write runs replace each other, and the next write
// takes the last one. Each write is atomic (a temporary file in the same folder, then a
// rename) and leaves the file 0600.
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

    // `before` (optional) runs before every write, on the thread that writes; `written` after
    // every write on the writer's thread.
    HistoryWriter(const QString& file, std::function<void()> before,
                  std::function<void(const Result&)> written);
    // Finishes what was handed in, then stops.
    ~HistoryWriter();

    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // Hands in a state to write; returns its ticket. The list is an implicitly shared copy;
    // the writer's thread copies the items for itself as soon as it takes the state, so the
    // caller goes on changing its own without copying it.
    quint64 submit(State state);
    // Blocks until the state of `ticket` (or a newer one) is written; returns that write.
    Result wait(quint64 ticket);
    // Writes `state` before returning: on the calling thread while the writer's thread has
    // never been needed, else through it, after everything handed in before.
    Result writeNow(State state);

    // Whether the writer's thread has been started.
    bool started() const { return m_thread.joinable(); }

    // The save itself, as the thread runs it: folder, kept items, encoding, atomic write.
    static Result write(const QString& file, const State& state);

private:
    void run();
    static QByteArray encode(const State& state);
    static Result store(const QString& file, const QByteArray& bytes);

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
