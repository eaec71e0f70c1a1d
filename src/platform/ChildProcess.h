#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>
#include <sys/types.h>

namespace platform {

// How a child process is started. Nothing passes through a shell and nothing is looked up:
// `program` is an absolute path and `environment` is the child's whole environment. Standard
// input is always the null device, and the child always leads a new process group, so
// whatever it starts (yt-dlp starts ffmpeg) is signalled and swept together with it. However
// this program ends, even by SIGKILL, the group is killed within moments (see ChildLaunch.h),
// and a run that could not do even that has the group ended at the next start (ChildRecord.h).
struct ChildSpec {
    QString program;
    QStringList arguments;
    QList<std::pair<QString, QString>> environment;
    // Empty: the child keeps this program's working folder.
    QString workingDirectory;
    // Standard error goes into the same pipe as standard output; otherwise to the null device.
    bool mergeChannels = true;
    // How long the child may run (zero: without limit). Past it the child is asked to end
    // and killed 2.0 s later, or killed at once when `watchdogKills`.
    std::chrono::milliseconds watchdog {0};
    bool watchdogKills = false;
};

// The part of a launched child that any thread may use. One object per launch, so holding it
// means holding that very process. Signals go through the child's guard, our own unreaped
// child, which passes them on to the child's group only while the child is unreaped in turn:
// a signal sent through this object never reaches a later process that happens to get the
// same pid or group id.
class ChildControl : public std::enable_shared_from_this<ChildControl> {
public:
    ChildControl(pid_t guard, pid_t pid);

    // The program's pid, which is also the id of its process group.
    pid_t pid() const { return m_pid; }
    bool running() const;

    // Asks the child to end: SIGTERM to its group now, and SIGKILL `grace` later if this
    // launch still runs by then. Safe from any thread, any number of times; returns at once.
    void terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
    // SIGKILL to its group now, if this launch still runs.
    void kill();

private:
    friend class ChildProcess;
    // Called by the owning worker once the guard has ended but before it is reaped.
    void ended();

    const pid_t m_guard;
    const pid_t m_pid;
    mutable std::mutex m_lock;
    bool m_running = true;
    bool m_escalating = false;
};

// What the owner of a job holds to end the children of that job, from any thread. A stop
// stays in force: it ends every child that runs now and refuses every later launch, so a stop
// that races a launch still ends that child. Several children may run under one stop at once.
class ChildStop {
public:
    // SIGTERM now, SIGKILL `grace` later for whatever still runs.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
    bool stopped() const;

private:
    friend class ChildProcess;
    mutable std::mutex m_lock;
    bool m_stopped = false;
    std::vector<std::weak_ptr<ChildControl>> m_children;
};

// A child process driven by one worker thread, which starts it, reads it and waits for it,
// without an event loop. No other thread touches this object: they get `control()` (or hold
// the ChildStop given at construction) and signal the child through it.
class ChildProcess {
public:
    explicit ChildProcess(std::shared_ptr<ChildStop> stop = {});
    // A child that still runs here is killed, with its group, and waited for.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the child and returns whether it runs; call once. Nothing starts once the stop
    // given at construction was used (see refused()).
    bool start(const ChildSpec& spec);
    // Whether start() declined because the stop was already in force.
    bool refused() const { return m_refused; }
    // Set from a successful start on.
    std::shared_ptr<ChildControl> control() const { return m_control; }

    // Blocks until the child writes something and returns those bytes (at most `most`);
    // returns empty bytes once the output has ended: when every writer closed it, or when
    // the child itself has ended (a helper it left behind does not hold the read).
    QByteArray read(qsizetype most = 65536);
    // Reads to the end of the output and hands over each line as LineSplitter cuts it, then
    // the unfinished rest, untrimmed.
    void readLines(const std::function<void(const QString&)>& line);
    // Stops reading: the child gets end-of-pipe on its next write.
    void closeOutput();

    // Waits for the child to end (whatever is left of its process group is killed then: a
    // helper it left behind must not outlive the job) and returns the exit status: the child's own
    // status for a normal exit, -1 when a signal ended it or the status is unknown.
    int wait();

private:
    void release();

    std::shared_ptr<ChildStop> m_stop;
    std::shared_ptr<ChildControl> m_control;
    std::uint64_t m_startTime = 0;
    int m_output = -1;
    int m_exitNotice = -1;
    bool m_leaderGone = false;
    bool m_refused = false;
    bool m_waited = false;
    int m_status = -1;
};

// The child leads its own process group, and that group is not this program's.
bool leadsOwnGroup(pid_t pid);

// Runs `task` once `delay` has passed, on a timer thread of its own. It needs no event loop,
// so an escalation still happens while the main thread is busy or the program is ending
// and waiting for its workers.
void runAfter(std::chrono::milliseconds delay, std::function<void()> task);

} // namespace platform
