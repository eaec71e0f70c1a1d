#include "ChildProcess.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <condition_variable>
#include <csignal>
#include <map>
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
    }
    // The check holds this very launch: once the worker has seen the child end, `m_running`
    // is false and the pid, which may since name another process, is left alone.
    runAfter(grace, [self = shared_from_this()] {
        const std::lock_guard guard(self->m_lock);
        if (self->m_running)
            signalChild(self->m_pid, SIGKILL);
    });
}

void ChildControl::ended(bool sweepGroup)
{
    const std::lock_guard guard(m_lock);
    // The leader is gone but the group stays reserved while any member lives, so its id
    // still names only what our child started.
    if (sweepGroup && m_running && m_pid >= 2 && m_pid != ::getpgrp())
        ::kill(-m_pid, SIGKILL);
    m_running = false;
}

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess()
{
    if (m_process && !m_finished && m_control) {
        signalChild(m_control->pid(), SIGKILL);
        m_process->waitForFinished(-1);
        finish();
    }
}

bool ChildProcess::start(const ChildSpec& spec)
{
    if (m_process)
        return false;
    m_process = std::make_unique<QProcess>();
    QProcess& process = *m_process;
    process.setProgram(spec.program);
    process.setArguments(spec.arguments);
    QProcessEnvironment environment; // empty: nothing of ours is inherited
    for (const auto& [name, value] : spec.environment)
        environment.insert(name, value);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(spec.workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(spec.mergeChannels ? QProcess::MergedChannels
                                                     : QProcess::SeparateChannels);
    m_ownGroup = spec.ownProcessGroup;
    if (m_ownGroup)
        process.setChildProcessModifier([] { ::setpgid(0, 0); });

    process.start(QIODevice::ReadOnly);
    // Returns once the program has been executed (the group is set by then) or has failed.
    if (!process.waitForStarted(-1)) {
        m_finished = true;
        return false;
    }
    const auto pid = static_cast<pid_t>(process.processId());
    m_control = std::make_shared<ChildControl>(pid);
    return true;
}

QByteArray ChildProcess::read()
{
    if (!m_process)
        return {};
    for (;;) {
        if (m_process->bytesAvailable() > 0)
            return m_process->readAll();
        // False once the child has ended; what it wrote last is buffered by then.
        if (!m_process->waitForReadyRead(-1))
            return m_process->readAll();
    }
}

int ChildProcess::wait()
{
    if (!m_process || !m_control)
        return -1;
    if (!m_finished) {
        m_process->waitForFinished(-1);
        finish();
    }
    if (m_process->exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process->exitCode();
}

void ChildProcess::finish()
{
    m_finished = true;
    if (m_control)
        m_control->ended(m_ownGroup);
}

} // namespace platform
