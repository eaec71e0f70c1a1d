#include "Library.h"

#include "HistoryFile.h"
#include "HistoryWriter.h"
#include "platform/ChildProcess.h"

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const QString unavailableWarning =
    QStringLiteral("History is unavailable. Your original history file has been preserved.");
const QString saveWarning =
    QStringLiteral("Could not save history. Check free space and folder permissions.");

// No history file the application writes comes near this (100 finished jobs plus the busy
// ones); anything larger is not ours and is not read into memory.
constexpr qint64 largestHistoryFile = qint64(256) * 1024 * 1024;

// A save of a history up to this size takes well under a millisecond or two, so it is
// written before persist() returns; a larger one is handed to the writer's thread and the
// window goes on (a history of 10,000 waiting jobs is about 3 MB and 10 ms).
constexpr qint64 largestWaitedSave = qint64(256) * 1024;

// A save killed between writing and renaming leaves its temporary file beside the history:
// the file's name, a dot and six letters or digits. Only regular files of our own user in
// that very folder are removed; a link, a folder or another user's file with such a name is
// left alone, and so is the history itself.
bool temporaryName(const QByteArray& name, const QByteArray& live)
{
    if (name.size() != live.size() + 7 || !name.startsWith(live) || name.at(live.size()) != '.')
        return false;
    for (qsizetype index = live.size() + 1; index < name.size(); ++index) {
        const char c = name.at(index);
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!ok)
            return false;
    }
    return true;
}

void removeStaleTemporaries(const QString& file)
{
    const QFileInfo info(file);
    const QByteArray live = QFile::encodeName(info.fileName());
    const int folder = ::open(QFile::encodeName(info.absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    DIR* entries = ::fdopendir(folder);
    if (!entries) {
        ::close(folder);
        return;
    }
    QList<QByteArray> stale;
    while (const dirent* entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (!temporaryName(name, live))
            continue;
        struct stat status {};
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(status.st_mode) && status.st_uid == ::geteuid())
            stale.append(name);
    }
    for (const QByteArray& name : stale)
        ::unlinkat(folder, name.constData(), 0);
    ::closedir(entries);
}

bool sameItem(const Item& a, const Item& b)
{
    return a.id == b.id && a.link == b.link && a.title == b.title && a.options == b.options
        && a.phase == b.phase && a.detail == b.detail && a.progress == b.progress
        && a.lastFile == b.lastFile && a.count == b.count && a.subscribed == b.subscribed
        && a.tool == b.tool && a.artist == b.artist && a.profile == b.profile
        && a.facts == b.facts;
}

bool validParallel(qint64 parallel)
{
    return parallel == 1 || parallel == 2 || parallel == 4 || parallel == 6 || parallel == 8;
}

} // namespace

Library::Library(const QString& file, Environment environment, QObject* parent)
    : QObject(parent)
    , m_inspection(std::make_unique<QThreadPool>())
    , m_probeStop(std::make_shared<platform::ChildStop>())
    , m_file(file)
    , m_environment(std::move(environment))
{
    m_inspection->setMaxThreadCount(1);
    m_inspection->setObjectName(QStringLiteral("net.ostrelvideodownloader.preview"));
    load();
    // The writer's thread starts with the first save too large to wait for.
    m_writer = std::make_unique<HistoryWriter>(m_file, m_environment.beforeWrite, [self = QPointer<Library>(this)](const HistoryWriter::Result& result) {
        QMetaObject::invokeMethod(self.data(), [self, result] {
            if (self)
                self->saved(result);
        }, Qt::QueuedConnection);
    });
}

Library::~Library()
{
    // Whatever was handed to the writer reaches the file before the library goes, and so
    // does a state still waiting for the write before it.
    if (m_saveDue)
        m_writer->submit({m_items, m_options, m_preferences});
    m_writer.reset();
    // A probe still running holds no reference to us, but it must not outlive the pool.
    m_inspection->clear();
    m_inspection->waitForDone();
}

void Library::setOptions(const TransferOptions& options)
{
    if (m_options == options)
        return;
    m_options = options;
    emit optionsChanged();
}

void Library::setPreferences(const Preferences& preferences)
{
    if (m_preferences == preferences)
        return;
    m_preferences = preferences;
    emit preferencesChanged();
}

void Library::setError(const std::optional<QString>& error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged();
}

void Library::setNotice(const std::optional<Item>& notice)
{
    if (m_notice.has_value() == notice.has_value()
        && (!notice || sameItem(*m_notice, *notice)))
        return;
    m_notice = notice;
    emit noticeChanged();
}

void Library::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    emit pausedChanged();
}

void Library::setPreview(const QUuid& id, const QByteArray& jpeg)
{
    const auto found = m_previews.constFind(id);
    if (found != m_previews.constEnd() && *found == jpeg)
        return;
    m_previews.insert(id, jpeg);
    emit previewChanged(id);
}

void Library::setNotifier(std::shared_ptr<platform::Notifier> notifier)
{
    m_environment.notifier = std::move(notifier);
}

int Library::indexOf(const QUuid& id) const
{
    const auto lookUp = [&]() -> int {
        const auto found = m_fromEnd.constFind(id);
        if (found == m_fromEnd.cend())
            return -1;
        const qsizetype index = m_items.size() - 1 - *found;
        return index >= 0 && index < m_items.size() && m_items.at(index).id == id ? int(index) : -2;
    };
    if (!m_fromEndStale) {
        const int index = lookUp();
        if (index != -2)
            return index;
    }
    m_fromEnd.clear();
    m_fromEnd.reserve(m_items.size());
    for (qsizetype index = 0; index < m_items.size(); ++index)
        m_fromEnd.insert(m_items.at(index).id, m_items.size() - 1 - index);
    m_fromEndStale = false;
    return std::max(lookUp(), -1);
}

const Item* Library::find(const QUuid& id) const
{
    const int index = indexOf(id);
    return index < 0 ? nullptr : &m_items.at(index);
}

QList<QUuid> Library::activeIds() const
{
    return m_active.keys();
}

void Library::insertItems(int at, const QList<Item>& items)
{
    if (items.isEmpty())
        return;
    at = qBound(0, at, int(m_items.size()));
    const int last = at + int(items.size()) - 1;
    emit itemsAboutToBeInserted(at, last);
    if (at == 0) {
        // The usual case: new jobs go to the front, where the list keeps spare room, so a
        // batch of a thousand links never shifts the thousands already there.
        for (qsizetype index = items.size() - 1; index >= 0; --index) {
            m_items.prepend(items.at(index));
            if (!m_fromEndStale)
                m_fromEnd.insert(items.at(index).id, m_items.size() - 1);
        }
    } else {
        m_fromEndStale = true;
        QList<Item> merged;
        merged.reserve(m_items.size() + items.size());
        merged.append(m_items.cbegin(), m_items.cbegin() + at);
        merged.append(items.cbegin(), items.cend());
        merged.append(m_items.cbegin() + at, m_items.cend());
        m_items.swap(merged);
    }
    emit itemsInserted(at, last);
}

void Library::removeItemAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    emit itemsAboutToBeRemoved(index, index);
    m_items.removeAt(index);
    m_fromEndStale = true;
    emit itemsRemoved(index, index);
}

void Library::changeItem(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    emit itemChanged(index);
}

void Library::setStorageWarning(const std::optional<QString>& warning)
{
    if (m_storageWarning == warning)
        return;
    m_storageWarning = warning;
    emit storageWarningChanged();
}

void Library::load()
{
    // Only a file that is not there means a first start. One behind a folder this user cannot
    // enter (left by a run as another user) is there but unreadable, and kept as such.
    struct stat status {};
    if (::stat(QFile::encodeName(m_file).constData(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        removeStaleTemporaries(m_file);
        return;
    }
    const QFileInfo info(m_file);

    std::optional<Session> session;
    QFile in(m_file);
    m_lastSaveBytes = info.size();
    if (info.isFile() && info.size() <= largestHistoryFile && in.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = in.readAll();
        if (in.error() == QFileDevice::NoError)
            session = historyfile::decode(bytes);
    }
    if (!session) {
        // Nothing of a damaged file is used, and it is never written over in this run, so
        // the user keeps it.
        m_readOnly = true;
        m_storageWarning = unavailableWarning;
        return;
    }
    // Only beside a history we go on saving: while the file is unavailable, the folder stays
    // as the user left it, a left-over save included.
    removeStaleTemporaries(m_file);

    m_preferences = session->preferences;
    if (!validParallel(m_preferences.parallel))
        m_preferences.parallel = 2;

    m_options = session->options;
    m_options.playlist = false;

    m_items = std::move(session->items);
    m_fromEndStale = true;
    for (Item& item : m_items) {
        if (!isBusy(item.phase))
            continue;
        item.phase = Phase::stopped;
        item.progress.reset();
        item.detail = historyfile::interruptedDetail();
    }
}

void Library::persist()
{
    if (m_readOnly)
        return;
    const HistoryWriter::State state{m_items, m_options, m_preferences};
    if (m_lastSaveBytes <= largestWaitedSave) {
        saved(m_writer->writeNow(state));
        return;
    }
    // While the writer still has a state in hand, the newest one waits here and is handed in
    // when that write ends: handed in now, it would share the list with the writer until then,
    // and the next change would copy all of it on this thread.
    if (m_appliedSave < m_submittedSave) {
        m_saveDue = true;
        return;
    }
    // The state is handed over as it is now: the writer takes its own copy of the list on its
    // thread at once. The outcome reaches storageWarning when the write is done.
    m_submittedSave = m_writer->submit(state);
}

void Library::waitForSaves()
{
    if (m_readOnly)
        return;
    m_saveDue = false;
    saved(m_writer->writeNow({m_items, m_options, m_preferences}));
}

void Library::saved(const HistoryWriter::Result& result)
{
    // A result arrives twice when the caller waited for it; older ones are overtaken.
    if (result.ticket <= m_appliedSave)
        return;
    m_appliedSave = result.ticket;
    m_submittedSave = std::max(m_submittedSave, result.ticket);
    if (result.saved)
        m_lastSaveBytes = result.bytes;
    setStorageWarning(result.saved ? std::nullopt : std::optional<QString>(saveWarning));
    if (m_saveDue && m_appliedSave >= m_submittedSave) {
        m_saveDue = false;
        persist();
    }
}
