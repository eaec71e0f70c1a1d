#include "ChildProcess.h"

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

// Everything the forked child needs, prepared before the fork: between fork and exec only
// async-signal-safe calls are allowed, so nothing there may allocate.
struct Prepared {
    QByteArray program;
    std::vector<QByteArray> argumentBytes;
    std::vector<QByteArray> environmentBytes;
    std::vector<char*> argv;
    std::vector<char*> envp;
    QByteArray workingDirectory;
    bool mergeChannels = true;

    explicit Prepared(const ChildSpec& spec)
        : program(QFile::encodeName(spec.program))
        , workingDirectory(QFile::encodeName(spec.workingDirectory))
        , mergeChannels(spec.mergeChannels)
    {
        argumentBytes.push_back(program);
        for (const QString& argument : spec.arguments)
            argumentBytes.push_back(QFile::encodeName(argument));
        for (const auto& [name, value] : spec.environment)
            environmentBytes.push_back(name.toUtf8() + '=' + value.toUtf8());
        for (QByteArray& bytes : argumentBytes)
            argv.push_back(bytes.data());
        argv.push_back(nullptr);
        for (QByteArray& bytes : environmentBytes)
            envp.push_back(bytes.data());
        envp.push_back(nullptr);
    }
};

// The child's side, from fork to exec. On failure it reports errno through `report` and ends.
[[noreturn]] void becomeChild(const Prepared& prepared, int output, int report)
{
    ::setpgid(0, 0);
    // Nothing of ours carries over: default dispositions, nothing blocked.
    for (int number = 1; number < NSIG; ++number) {
        if (number == SIGKILL || number == SIGSTOP)
            continue;
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        ::sigaction(number, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    int error = 0;
    // Both sources are moved above the standard numbers first, so that neither is closed by
    // the other's dup2 when this program runs with a standard stream closed.
    const int opened = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int null = opened < 0 ? -1 : ::fcntl(opened, F_DUPFD_CLOEXEC, 3);
    const int out = ::fcntl(output, F_DUPFD_CLOEXEC, 3);
    if (null < 0 || out < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0
        || ::dup2(prepared.mergeChannels ? out : null, STDERR_FILENO) < 0)
        error = errno;
    if (!error && !prepared.workingDirectory.isEmpty()
        && ::chdir(prepared.workingDirectory.constData()) != 0)
        error = errno;
    if (!error) {
        ::execve(prepared.program.constData(), prepared.argv.data(), prepared.envp.data());
        error = errno;
    }
    [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
    ::_exit(127);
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

void signalChild(pid_t pid, int signal)
{
    if (pid < 2)
        return;
    ::kill(leadsOwnGroup(pid) ? -pid : pid, signal);
}

void runAfter(std::chrono::milliseconds delay, std::function<void()> task)
{
    DelayedTasks::instance().add(delay, std::move(task));
}

ChildControl::ChildControl(pid_t pid)
    : m_pid(pid)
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
        if (!m_running || m_pid < 2)
            return;
        signalChild(m_pid, SIGTERM);
        if (m_escalating)
            return;
        m_escalating = true;
    }
    // The check holds this very launch: once the worker has seen the child end, `m_running`
    // is false and the pid, which may since name another process, is left alone.
    runAfter(grace, [self = shared_from_this()] {
        const std::lock_guard guard(self->m_lock);
        if (self->m_running)
            signalChild(self->m_pid, SIGKILL);
    });
}

void ChildControl::kill()
{
    const std::lock_guard guard(m_lock);
    if (m_running && m_pid >= 2)
        signalChild(m_pid, SIGKILL);
}

void ChildControl::ended(bool sweepGroup)
{
    const std::lock_guard guard(m_lock);
    // The leader has ended but is not reaped yet, so the group id still names only what our
    // child started.
    if (sweepGroup && m_running && m_pid >= 2 && m_pid != ::getpgrp())
        ::kill(-m_pid, SIGKILL);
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
    const Prepared prepared(spec);

    int pipeFds[2] = {-1, -1};
    int reportFds[2] = {-1, -1};
    // Close-on-exec, so that no other child started meanwhile keeps these pipes open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(reportFds, O_CLOEXEC) != 0) {
        closeQuietly(pipeFds[0]);
        closeQuietly(pipeFds[1]);
        return false;
    }

    // The stop's lock is held across the launch, so a stop either prevents the launch or
    // finds the child.
    std::unique_lock<std::mutex> stopGuard;
    if (m_stop) {
        stopGuard = std::unique_lock(m_stop->m_lock);
        if (m_stop->m_stopped) {
            m_refused = true;
            for (int* fd : {&pipeFds[0], &pipeFds[1], &reportFds[0], &reportFds[1]})
                closeQuietly(*fd);
            return false;
        }
    }

    const pid_t pid = ::fork();
    if (pid == 0)
        becomeChild(prepared, pipeFds[1], reportFds[1]);
    closeQuietly(pipeFds[1]);
    closeQuietly(reportFds[1]);
    if (pid < 0) {
        closeQuietly(pipeFds[0]);
        closeQuietly(reportFds[0]);
        return false;
    }

    // The report pipe closes at the exec; a number on it is the reason the exec failed.
    int error = 0;
    ssize_t got = 0;
    while ((got = ::read(reportFds[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    closeQuietly(reportFds[0]);
    if (got > 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        closeQuietly(pipeFds[0]);
        return false;
    }

    m_control = std::make_shared<ChildControl>(pid);
    if (m_stop) {
        std::erase_if(m_stop->m_children, [](const auto& entry) { return entry.expired(); });
        m_stop->m_children.push_back(m_control);
        stopGuard.unlock();
    }
    m_output = pipeFds[0];
    ::fcntl(m_output, F_SETFL, ::fcntl(m_output, F_GETFL) | O_NONBLOCK);
    m_exitNotice = openExitNotice(pid);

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
    const pid_t pid = m_control->pid();
    // Wait for the exit but leave the leader unreaped until it is marked ended, so a late
    // signal can never reach a recycled pid or group.
    siginfo_t exited {};
    int result = 0;
    while ((result = ::waitid(P_PID, id_t(pid), &exited, WEXITED | WNOWAIT)) != 0
           && errno == EINTR) {
    }
    // Without a child to wait for (a host that ignores SIGCHLD lets the kernel reap it), the
    // pid may already be reused: nothing is signalled and the status is unknown.
    const bool unreaped = result == 0;
    m_control->ended(unreaped);
    if (m_stop) {
        const std::lock_guard guard(m_stop->m_lock);
        std::erase_if(m_stop->m_children, [&](const auto& entry) {
            const auto child = entry.lock();
            return !child || child == m_control;
        });
    }
    if (unreaped) {
        int status = 0;
        pid_t reaped = -1;
        while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (reaped == pid && WIFEXITED(status))
            m_status = WEXITSTATUS(status);
    }
    closeQuietly(m_exitNotice);
    return m_status;
}

void ChildProcess::release()
{
    closeQuietly(m_output);
    closeQuietly(m_exitNotice);
}

} // namespace platform
