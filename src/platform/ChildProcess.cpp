#include "ChildProcess.h"

#include "ChildLaunch.h"
#include "ChildRecord.h"
#include "LineSplitter.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// One thread for every delayed task of the program. It is never torn down: a task pending
// at exit simply goes with the process, and no static destructor has to join a thread.
class DelayedTasks {
public:
    static DelayedTasks& instance()
    {
        static DelayedTasks* tasks = new DelayedTasks;
        return *tasks;
    }

    void add(std::chrono::milliseconds delay, std::function<void()> task)
    {
        {
            const std::lock_guard guard(m_lock);
            m_tasks.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
        }
        m_wake.notify_one();
    }

private:
    DelayedTasks()
    {
        std::thread([this] { loop(); }).detach();
    }

    void loop()
    {
        std::unique_lock guard(m_lock);
        for (;;) {
            if (m_tasks.empty()) {
                m_wake.wait(guard);
                continue;
            }
            const auto due = m_tasks.begin()->first;
            if (std::chrono::steady_clock::now() < due) {
                m_wake.wait_until(guard, due);
                continue;
            }
            std::function<void()> task = std::move(m_tasks.begin()->second);
            m_tasks.erase(m_tasks.begin());
            guard.unlock();
            task();
            task = nullptr; // release what it holds outside the lock
            guard.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_tasks;
};

void closeQuietly(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A descriptor that becomes readable when `pid`, our unreaped child, ends; -1 where the
// kernel has none, and then the output's end alone ends the read.
int openExitNotice([[maybe_unused]] pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    return -1;
#endif
}

} // namespace

bool leadsOwnGroup(pid_t pid)
{
    if (pid < 2)
        return false;
    const pid_t group = ::getpgid(pid);
    return group == pid && group != ::getpgrp();
}

void runAfter(std::chrono::milliseconds delay, std::function<void()> task)
{
    DelayedTasks::instance().add(delay, std::move(task));
}

ChildControl::ChildControl(pid_t guard, pid_t pid)
    : m_guard(guard)
    , m_pid(pid)
{
}

bool ChildControl::running() const
{
    const std::lock_guard guard(m_lock);
    return m_running;
}

void ChildControl::terminate(std::chrono::milliseconds grace)
{
    {
        const std::lock_guard guard(m_lock);
        if (!m_running)
            return;
        ::kill(m_guard, SIGTERM);
        if (m_escalating)
            return;
        m_escalating = true;
    }
    // The check holds this very launch: once the worker has seen the guard end, `m_running`
    // is false and the pid, which may since name another process, is left alone.
    runAfter(grace, [self = shared_from_this()] { self->kill(); });
}

void ChildControl::kill()
{
    const std::lock_guard guard(m_lock);
    if (m_running)
        ::kill(m_guard, launch::killRequest);
}

void ChildControl::ended()
{
    const std::lock_guard guard(m_lock);
    m_running = false;
}

void ChildStop::stop(std::chrono::milliseconds grace)
{
    std::vector<std::shared_ptr<ChildControl>> children;
    {
        const std::lock_guard guard(m_lock);
        m_stopped = true;
        for (const auto& entry : m_children)
            if (auto child = entry.lock())
                children.push_back(std::move(child));
    }
    for (const auto& child : children)
        child->terminate(grace);
}

bool ChildStop::stopped() const
{
    const std::lock_guard guard(m_lock);
    return m_stopped;
}

ChildProcess::ChildProcess(std::shared_ptr<ChildStop> stop)
    : m_stop(std::move(stop))
{
}

ChildProcess::~ChildProcess()
{
    if (m_control && !m_waited) {
        m_control->kill();
        wait();
    }
    release();
}

bool ChildProcess::start(const ChildSpec& spec)
{
    if (m_control || m_refused || m_waited)
        return false;
    const launch::Prepared prepared(spec);

    int pipeFds[2] = {-1, -1};
    // Close-on-exec, so that no other child started meanwhile keeps the pipe open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;

    // The stop's lock is held across the launch, so a stop either prevents the launch or
    // finds the child.
    std::unique_lock<std::mutex> stopGuard;
    if (m_stop) {
        stopGuard = std::unique_lock(m_stop->m_lock);
        if (m_stop->m_stopped) {
            m_refused = true;
            closeQuietly(pipeFds[0]);
            closeQuietly(pipeFds[1]);
            return false;
        }
    }
    const std::optional<launch::Launched> launched = launch::start(prepared, pipeFds[1]);
    closeQuietly(pipeFds[1]);
    if (!launched) {
        closeQuietly(pipeFds[0]);
        return false;
    }
    m_control = std::make_shared<ChildControl>(launched->guard, launched->child);
    m_startTime = launched->startTime;
    if (m_stop) {
        std::erase_if(m_stop->m_children, [](const auto& entry) { return entry.expired(); });
        m_stop->m_children.push_back(m_control);
        stopGuard.unlock();
    }
    childrecord::add(launched->child, launched->startTime);
    m_output = pipeFds[0];
    ::fcntl(m_output, F_SETFL, ::fcntl(m_output, F_GETFL) | O_NONBLOCK);
    m_exitNotice = openExitNotice(launched->guard);

    if (spec.watchdog.count() > 0) {
        runAfter(spec.watchdog, [weak = std::weak_ptr(m_control), kills = spec.watchdogKills] {
            if (const auto control = weak.lock()) {
                if (kills)
                    control->kill();
                else
                    control->terminate();
            }
        });
    }
    return true;
}

QByteArray ChildProcess::read(qsizetype most)
{
    if (m_output < 0 || most <= 0)
        return {};
    QByteArray buffer(most, Qt::Uninitialized);
    for (;;) {
        const ssize_t count = ::read(m_output, buffer.data(), size_t(most));
        if (count > 0) {
            buffer.truncate(count);
            return buffer;
        }
        if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
            closeOutput();
            return {};
        }
        if (errno == EINTR)
            continue;
        // Nothing buffered. Once the leader has ended, what it wrote is all there is.
        if (m_leaderGone) {
            closeOutput();
            return {};
        }
        pollfd waits[2] = {{m_output, POLLIN, 0}, {m_exitNotice, POLLIN, 0}};
        const nfds_t watched = m_exitNotice >= 0 ? 2 : 1;
        if (::poll(waits, watched, -1) < 0 && errno != EINTR) {
            closeOutput();
            return {};
        }
        if (watched == 2 && (waits[1].revents & (POLLIN | POLLHUP | POLLERR)))
            m_leaderGone = true;
    }
}

void ChildProcess::readLines(const std::function<void(const QString&)>& line)
{
    LineSplitter splitter;
    for (QByteArray data = read(); !data.isEmpty(); data = read())
        for (const QString& text : splitter.feed(data))
            line(text);
    if (const std::optional<QString> rest = splitter.finish())
        line(*rest);
}

void ChildProcess::closeOutput()
{
    closeQuietly(m_output);
}

int ChildProcess::wait()
{
    if (!m_control)
        return -1;
    if (m_waited)
        return m_status;
    m_waited = true;
    const pid_t guard = m_control->m_guard;
    // Wait for the guard's exit but leave it unreaped until it is marked ended, so a late
    // signal can never reach a recycled pid. The guard has swept the child's group by then.
    siginfo_t exited {};
    int result = 0;
    while ((result = ::waitid(P_PID, static_cast<id_t>(guard), &exited, WEXITED | WNOWAIT)) != 0
           && errno == EINTR) {
    }
    m_control->ended();
    if (m_stop) {
        const std::lock_guard lock(m_stop->m_lock);
        std::erase_if(m_stop->m_children, [&](const auto& entry) {
            const auto child = entry.lock();
            return !child || child == m_control;
        });
    }
    // Without a process to wait for (a host that ignores SIGCHLD lets the kernel reap it),
    // the status is unknown.
    if (result == 0) {
        int status = 0;
        pid_t reaped = -1;
        while ((reaped = ::waitpid(guard, &status, 0)) < 0 && errno == EINTR) {
        }
        if (reaped == guard && WIFEXITED(status))
            m_status = WEXITSTATUS(status);
        // A guard killed from outside could not sweep; the group is ended if it provably
        // is still the child's.
        if (reaped == guard && WIFSIGNALED(status))
            childrecord::sweep(m_control->pid(), m_startTime);
    }
    childrecord::remove(m_control->pid());
    closeQuietly(m_exitNotice);
    return m_status;
}

void ChildProcess::release()
{
    closeQuietly(m_output);
    closeQuietly(m_exitNotice);
}

} // namespace platform
