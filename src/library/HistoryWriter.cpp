#include "HistoryWriter.h"

#include "HistoryFile.h"
#include "Library.h"
#include "platform/PrivateFolder.h"
#include "platform/ReplaceFile.h"

#include <QFileInfo>

#include <pthread.h>

namespace {

bool writeHistory(const QString& path, const QByteArray& bytes)
{
    // The temporary file starts owner-only, so the history is never readable by others, not
    // even between writing and renaming.
    return platform::replaceFile(path, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

HistoryWriter::HistoryWriter(const QString& file, std::function<void()> before,
                             std::function<void(const Result&)> written)
    : m_file(file), m_before(std::move(before)), m_written(std::move(written))
{
}

HistoryWriter::~HistoryWriter()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

quint64 HistoryWriter::submit(State state)
{
    quint64 ticket = 0;
    {
        std::lock_guard lock(m_mutex);
        m_pending = std::move(state);
        ticket = ++m_submitted;
    }
    // Only the thread that hands states in starts the writer, so no lock is needed for it.
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { run(); });
        // Named at once, so the thread can be told apart (in ps, a debugger, a test) the
        // moment it exists.
        ::pthread_setname_np(m_thread.native_handle(), "ostrel-history");
    }
    m_changed.notify_all();
    return ticket;
}

HistoryWriter::Result HistoryWriter::wait(quint64 ticket)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_last.ticket >= ticket; });
    return m_last;
}

HistoryWriter::Result HistoryWriter::writeNow(State state)
{
    // Once started, the thread may still hold an older state: it writes this one too, so the
    // file never goes back to an older state.
    if (m_thread.joinable())
        return wait(submit(std::move(state)));
    if (m_before)
        m_before();
    Result result = write(m_file, state);
    std::lock_guard lock(m_mutex);
    result.ticket = ++m_submitted;
    m_last = result;
    return result;
}

HistoryWriter::Result HistoryWriter::write(const QString& file, const State& state)
{
    return store(file, encode(state));
}

QByteArray HistoryWriter::encode(const State& state)
{
    Library::Session session;
    session.items = historyfile::kept(state.items, state.preferences.saveHistory);
    session.options = state.options;
    session.preferences = state.preferences;
    return historyfile::encode(session);
}

HistoryWriter::Result HistoryWriter::store(const QString& file, const QByteArray& bytes)
{
    Result result;
    if (!platform::makePrivateFolder(QFileInfo(file).absolutePath()))
        return result;
    result.saved = writeHistory(file, bytes);
    result.bytes = bytes.size();
    return result;
}

void HistoryWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_pending || m_stopping; });
        if (!m_pending)
            return;
        std::optional<State> state = std::move(m_pending);
        m_pending.reset();
        const quint64 ticket = m_submitted;
        lock.unlock();
        // The list is copied here, item by item, and the caller's let go: while both share
        // it, the caller's next change would copy it all on the main thread.
        state->items.detach();
        if (m_before)
            m_before();
        const QByteArray bytes = encode(*state);
        // Let go before the disk is waited on.
        state.reset();
        Result result = store(m_file, bytes);
        result.ticket = ticket;
        if (m_written)
            m_written(result);
        lock.lock();
        m_last = result;
        m_changed.notify_all();
    }
}
