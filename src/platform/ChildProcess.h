#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <sys/types.h>

class QProcess;

namespace platform {

// How a child process is started. Nothing passes through a shell and nothing is looked up:
// `program` is an absolute path and `environment` is the child's whole environment.
struct ChildSpec {
    QString program;
    QStringList arguments;
    QList<std::pair<QString, QString>> environment;
    QString workingDirectory;
    // Standard error goes into the same pipe as standard output.
    bool mergeChannels = true;
    // The child leads a new process group, so whatever it starts (yt-dlp starts ffmpeg)
    // is signalled and swept together with it.
    bool ownProcessGroup = true;
};

// The part of a launched child that any thread may use: its pid, and whether that pid still
// names our child. One object per launch, so holding it means holding that very process;
// it never refers to a later child, even one that happens to get the same pid.
class ChildControl : public std::enable_shared_from_this<ChildControl> {
public:
    explicit ChildControl(pid_t pid);

    pid_t pid() const { return m_pid; }
    bool running() const;

    // Asks the child to end: SIGTERM now (to its group when it leads one), and SIGKILL
    // `grace` later if this child still runs by then. Safe from any thread, any number of
    // times; returns at once.
    void terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

private:
    friend class ChildProcess;
    // Called by the owning worker once the child has ended; sweeps what is left of its group.
    void ended(bool sweepGroup);

    const pid_t m_pid;
    mutable std::mutex m_lock;
    bool m_running = true;
};

// A child process driven by one worker thread, which starts it, reads it and waits for it,
// without an event loop. No other thread touches this object: they get `control()` and
// signal the child through it.
class ChildProcess {
public:
    ChildProcess();
    // A child that still runs here is killed, with its group, and waited for.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the child with standard input from the null device and waits until it runs
    // (or failed to). Returns whether it runs; call once.
    bool start(const ChildSpec& spec);
    // Set from a successful start on.
    std::shared_ptr<ChildControl> control() const { return m_control; }

    // Blocks until the child writes something and returns those bytes; returns empty bytes
    // once the child has ended and all it wrote has been read.
    QByteArray read();

    // Waits for the child to end, kills whatever is left of its process group (a helper
    // it left behind must not outlive the job) and returns the exit status: the child's own
    // status for a normal exit, -1 when a signal ended it.
    int wait();

private:
    void finish();

    std::unique_ptr<QProcess> m_process;
    std::shared_ptr<ChildControl> m_control;
    bool m_ownGroup = false;
    bool m_finished = false;
};

// The child leads its own process group, and that group is not this program's.
bool leadsOwnGroup(pid_t pid);

// Sends `signal` to the child's whole group when it leads its own (leadsOwnGroup),
// otherwise to the child alone. Pids below 2 are never signalled.
void signalChild(pid_t pid, int signal);

// Runs `task` once `delay` has passed, on a timer thread of its own. It needs no event loop,
// so an escalation still happens while the main thread is busy or the program is ending
// and waiting for its workers.
void runAfter(std::chrono::milliseconds delay, std::function<void()> task);

} // namespace platform
