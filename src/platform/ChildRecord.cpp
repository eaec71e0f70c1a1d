/*
 * Keeps a list of the running children's process groups in memory and mirrors it to a file, so
 * that a later run can end groups an earlier one left behind. open() reads the old file, passes
 * each entry of the current boot to sweep(), then replaces the file with this run's list. From
 * then on add() and remove() rewrite it on each change. One mutex guards the shared state; sweep()
 * does not take it, so open() can call it with the lock held.
 */
#include "ChildRecord.h"

#include "ChildLaunch.h"
#include "PrivateFolder.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform::childrecord {

namespace {

struct State {
    std::mutex lock;
    QByteArray path; // empty until open()
    QByteArray boot;
    QList<std::pair<pid_t, std::uint64_t>> groups;
};

State& state()
{
    // Never freed, so a worker that calls remove() during exit still finds a valid mutex.
    static State* shared = new State;
    return *shared;
}

// Rewrites the whole file; it is a few lines, written at once, so a run killed mid-write
// leaves at worst a short last line, which the reader drops.
void write(const State& current)
{
    QByteArray text;
    for (const auto& [group, started] : current.groups)
        text += current.boot + ' ' + QByteArray::number(group) + ' ' + QByteArray::number(started) + '\n';
    // The mode here applies only to a newly created file, hence the fchmod for one that already
    // exists. O_NOFOLLOW makes the open fail when the path itself is a symbolic link.
    const int fd = ::open(current.path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    ::fchmod(fd, 0600);
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, static_cast<size_t>(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
}

// The group of a process, and whether it still runs (a zombie does not), from /proc.
bool liveMemberOf(const char* pid, pid_t group)
{
    QFile file(QStringLiteral("/proc/") + QLatin1StringView(pid) + QStringLiteral("/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.read(1024);
    // The name may itself hold spaces and parentheses, so the fields are counted from the last
    // one: "42 (a) b) S 1 42" gives S, 1, 42.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // After the name: state, parent, group.
    if (fields.size() < 3 || fields.at(0) == "Z" || fields.at(0) == "X")
        return false;
    return fields.at(2).toLongLong() == group;
}

bool anyLiveMember(pid_t group)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        if (liveMemberOf(entry->d_name, group)) {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

} // namespace

QString bootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll().trimmed());
}

bool sweep(pid_t group, std::uint64_t startTime)
{
    // kill() with 0 would signal our own group and with -1 every process we may signal. A start
    // time of 0 means it could not be read, so nothing could be proved by it.
    if (group < 2 || group == ::getpgrp() || startTime == 0)
        return false;
    const std::uint64_t now = launch::startTime(group);
    if (now != 0) {
        // The id names a process: ours only when it started when ours did.
        if (now != startTime)
            return false;
    } else if (!anyLiveMember(group)) {
        return false;
    }
    return ::kill(-group, SIGKILL) == 0;
}

int open(const QString& path)
{
    State& current = state();
    const std::lock_guard guard(current.lock);
    current.boot = bootId().toLatin1();
    int ended = 0;
    QFile file(path);
    // Start times count from boot, so entries of another boot prove nothing. With an empty boot
    // id, a line such as " 42 1000" would match, so the file is then not read at all.
    if (!current.boot.isEmpty() && file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray& line : lines) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() != 3 || fields.at(0) != current.boot)
                continue;
            bool groupOk = false;
            bool startOk = false;
            const qlonglong group = fields.at(1).toLongLong(&groupOk);
            const qulonglong started = fields.at(2).toULongLong(&startOk);
            // The range is checked before the cast: 4294967338 would otherwise narrow to 42.
            if (groupOk && startOk && group > 1 && group <= INT32_MAX
                && sweep(static_cast<pid_t>(group), started))
                ++ended;
        }
        file.close();
    }
    // The folder holds the history too: made private, as the history would make it.
    makePrivateFolder(QFileInfo(path).absolutePath());
    current.path = QFile::encodeName(path);
    // Truncates the old entries, so it must follow the sweep. Groups added before open() reach the
    // file here.
    write(current);
    return ended;
}

void add(pid_t group, std::uint64_t startTime)
{
    State& current = state();
    const std::lock_guard guard(current.lock);
    current.groups.append({group, startTime});
    if (!current.path.isEmpty())
        write(current);
}

void remove(pid_t group)
{
    State& current = state();
    const std::lock_guard guard(current.lock);
    const qsizetype before = current.groups.size();
    current.groups.removeIf([group](const auto& entry) { return entry.first == group; });
    if (current.groups.size() != before && !current.path.isEmpty())
        write(current);
}

} // namespace platform::childrecord
