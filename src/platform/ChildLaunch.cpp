#include "ChildLaunch.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::launch {

namespace {

// What the guard and the program tell the starter through the report pipe: the program's
// pid and start time, or the errno of a failed start. Small enough to be written at once.
struct Message {
    std::int32_t kind = 0;
    std::int32_t value = 0;
    std::uint64_t startTime = 0;
};
constexpr std::int32_t started = 1;
constexpr std::int32_t failed = 2;

void send(int fd, const Message& message)
{
    [[maybe_unused]] const ssize_t written = ::write(fd, &message, sizeof message);
}

void defaultSignals()
{
    for (int number = 1; number < NSIG; ++number) {
        if (number == SIGKILL || number == SIGSTOP)
            continue;
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        ::sigaction(number, &action, nullptr);
    }
}

void closeBetween(unsigned int first, unsigned int last, unsigned int highest)
{
    if (first > last)
        return;
    if (::close_range(first, last, 0) == 0)
        return;
    for (unsigned int fd = first; fd <= last && fd <= highest; ++fd)
        ::close(static_cast<int>(fd));
}

// Closes every descriptor above the standard three but `a` and `b`.
void keepOnly(int a, int b, unsigned int highest)
{
    const auto low = static_cast<unsigned int>(a < b ? a : b);
    const auto high = static_cast<unsigned int>(a < b ? b : a);
    unsigned int from = 3;
    for (const unsigned int kept : {low, high}) {
        if (kept >= from) {
            if (kept > from)
                closeBetween(from, kept - 1, highest);
            from = kept + 1;
        }
    }
    closeBetween(from, UINT_MAX, highest);
}

// The program's side, from fork to exec. On failure it reports errno and ends.
[[noreturn]] void becomeProgram(const Prepared& prepared, int output, int report, pid_t guard)
{
    ::setpgid(0, 0);
    // Should the guard itself be killed, the program goes with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != guard)
        ::_exit(127);
    defaultSignals();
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
    Message message;
    message.kind = failed;
    message.value = error;
    send(report, message);
    ::_exit(127);
}

// The children of this process (the guard, which has one thread) other than `except`, as
// the kernel lists them; false when the list cannot be read. Async-signal-safe.
bool listChildren(pid_t self, pid_t except, pid_t* found, int capacity, int& count)
{
    char path[64] = "/proc/";
    int at = 6;
    const auto append = [&](const char* text) {
        while (*text)
            path[at++] = *text++;
    };
    const auto appendNumber = [&](unsigned long value) {
        char digits[16];
        int n = 0;
        do
            digits[n++] = static_cast<char>('0' + value % 10);
        while ((value /= 10) > 0);
        while (n > 0)
            path[at++] = digits[--n];
    };
    appendNumber(static_cast<unsigned long>(self));
    append("/task/");
    appendNumber(static_cast<unsigned long>(self));
    append("/children");
    path[at] = '\0';
    count = 0;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[4096];
    ssize_t length = 0;
    while ((length = ::read(fd, text, sizeof text)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    if (length < 0)
        return false;
    // Only numbers ended by a separator count: one cut off by a full buffer is no pid of
    // ours, and the next round reads the rest.
    long value = -1;
    for (ssize_t i = 0; i < length; ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            value = (value < 0 ? 0 : value * 10) + (text[i] - '0');
            continue;
        }
        if (value > 1 && static_cast<pid_t>(value) != except && count < capacity)
            found[count++] = static_cast<pid_t>(value);
        value = -1;
    }
    return true;
}

// Once the program has ended: the guard is a subreaper, so every descendant whose parent
// died came to it, whatever group or session it had moved to. Each round kills the children
// it has now and reaps them; a child's own children are handed to the guard before the child
// can be reaped, so the next round finds them. The program itself stays unreaped (its group
// id must not be reused before the group is swept).
void sweepDescendants(pid_t program)
{
    const pid_t self = ::getpid();
    constexpr int capacity = 256;
    pid_t found[capacity];
    int count = 0;
    while (listChildren(self, program, found, capacity, count) && count > 0) {
        for (int i = 0; i < count; ++i)
            ::kill(found[i], SIGKILL);
        for (int i = 0; i < count; ++i) {
            while (::waitpid(found[i], nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
}

// Reaps the descendants that came to the guard and ended while the program still runs.
// Returns whether the program itself has ended.
bool reapAdopted(pid_t program)
{
    for (;;) {
        siginfo_t ended {};
        if (::waitid(P_ALL, 0, &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid == 0)
            return false;
        if (ended.si_pid == program)
            return true;
        while (::waitpid(ended.si_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

// Ends the guard the way the program ended, so the starter reads the program's own status.
[[noreturn]] void endLike(int status)
{
    if (WIFEXITED(status))
        ::_exit(WEXITSTATUS(status));
    const int number = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(number, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    ::kill(::getpid(), number);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::_exit(128 + number);
}

[[noreturn]] void beGuard(const Prepared& prepared, pid_t starter, int output, int report,
                          unsigned int highest)
{
    // Every signal stays blocked (as the starting thread had them) and is taken with
    // sigwaitinfo below; what arrives before that waits.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, killRequest);
    // A descendant that leaves the program's group (setsid) and whose parent dies comes to
    // the guard instead of to init, so it is still ours to end.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (::getppid() != starter)
        ::_exit(127);
    // Dispositions inherited from us must not apply here: an ignored SIGCHLD would let the
    // kernel reap the program before its group is swept.
    defaultSignals();
    const rlimit noCore {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // Nothing of ours stays open here: not the pipes of other children, nor our standard
    // streams, which a terminal or a caller reading our output would otherwise see held
    // open for as long as the job runs.
    output = ::fcntl(output, F_DUPFD_CLOEXEC, 3);
    report = ::fcntl(report, F_DUPFD_CLOEXEC, 3);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (output < 0 || report < 0 || null < 0)
        ::_exit(127);
    for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        ::dup2(null, standard);
    keepOnly(output, report, highest);

    const pid_t self = ::getpid();
    const pid_t program = ::_Fork();
    if (program == 0)
        becomeProgram(prepared, output, report, self);
    if (program < 0) {
        Message message;
        message.kind = failed;
        message.value = errno;
        send(report, message);
        ::_exit(127);
    }
    // Set here as well, so that the group exists before the program gets to it.
    ::setpgid(program, program);
    Message message;
    message.kind = started;
    message.value = program;
    message.startTime = startTime(program);
    send(report, message);
    ::close(output);
    ::close(report);

    sigset_t waited;
    sigemptyset(&waited);
    sigaddset(&waited, SIGCHLD);
    sigaddset(&waited, SIGTERM);
    sigaddset(&waited, killRequest);
    // The program stays unreaped until its group has been swept, so every signal below
    // reaches only its group: the group id cannot be reused before.
    for (;;) {
        siginfo_t info {};
        const int number = ::sigwaitinfo(&waited, &info);
        if (number == SIGTERM) {
            ::kill(-program, SIGTERM);
        } else if (number == killRequest) {
            ::kill(-program, SIGKILL);
        } else if (number == SIGCHLD) {
            siginfo_t ended {};
            if (!reapAdopted(program)
                && (::waitid(P_PID, static_cast<id_t>(program), &ended, WEXITED | WNOHANG | WNOWAIT) != 0
                    || ended.si_pid != program))
                continue;
            ::kill(-program, SIGKILL);
            sweepDescendants(program);
            int status = 0;
            while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
            }
            endLike(status);
        }
    }
}

} // namespace

Prepared::Prepared(const ChildSpec& spec)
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

std::uint64_t startTime(pid_t pid)
{
    char path[40] = "/proc/";
    char digits[16];
    int count = 0;
    for (auto rest = static_cast<unsigned long>(pid); count == 0 || rest > 0; rest /= 10)
        digits[count++] = static_cast<char>('0' + rest % 10);
    int at = 6;
    while (count > 0)
        path[at++] = digits[--count];
    for (const char c : {'/', 's', 't', 'a', 't', '\0'})
        path[at++] = c;

    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[1024];
    ssize_t length = 0;
    while ((length = ::read(fd, text, sizeof text - 1)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    if (length <= 0)
        return 0;
    // The name in parentheses may hold anything, so the fields are counted after the last
    // closing parenthesis: state is the third field, the start time the twenty-second.
    ssize_t close = -1;
    for (ssize_t i = 0; i < length; ++i)
        if (text[i] == ')')
            close = i;
    if (close < 0)
        return 0;
    int field = 2;
    ssize_t i = close + 1;
    while (i < length && field < 22) {
        while (i < length && text[i] == ' ')
            ++i;
        ++field;
        if (field == 22)
            break;
        while (i < length && text[i] != ' ')
            ++i;
    }
    std::uint64_t value = 0;
    bool any = false;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        any = true;
    }
    return any ? value : 0;
}

std::optional<Launched> start(const Prepared& prepared, int output)
{
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0)
        return std::nullopt;
    rlimit files {};
    unsigned int highest = 65535;
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        highest = static_cast<unsigned int>(files.rlim_cur > UINT_MAX ? UINT_MAX : files.rlim_cur);

    // The guard starts with every signal blocked: none of our handlers may run in it.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t starter = ::getpid();
    const pid_t guard = ::fork();
    if (guard == 0)
        beGuard(prepared, starter, output, report[1], highest);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(report[1]);
    if (guard < 0) {
        ::close(report[0]);
        return std::nullopt;
    }

    // The pipe ends once the guard has reported and the program has executed (or failed).
    Launched launched;
    launched.guard = guard;
    bool broken = false;
    for (;;) {
        Message message;
        const ssize_t got = ::read(report[0], &message, sizeof message);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != static_cast<ssize_t>(sizeof message))
            break;
        if (message.kind == started) {
            launched.child = message.value;
            launched.startTime = message.startTime;
        } else {
            broken = true;
        }
    }
    ::close(report[0]);
    if (broken || launched.child < 2) {
        int status = 0;
        while (::waitpid(guard, &status, 0) < 0 && errno == EINTR) {
        }
        return std::nullopt;
    }
    return launched;
}

} // namespace platform::launch
