#pragma once

// How ChildProcess starts a child; not part of its interface.

#include "ChildProcess.h"

#include <QByteArray>
#include <csignal>
#include <cstdint>
#include <optional>
#include <vector>
#include <sys/types.h>

namespace platform::launch {

// Asks a guard to kill its child's whole group. The guard also gets it from the kernel when
// the thread that started it ends, which includes this program ending in any way.
constexpr int killRequest = SIGUSR1;

// Everything the forked processes need, prepared before the fork: between fork and exec only
// async-signal-safe calls are allowed, so nothing there may allocate.
struct Prepared {
    QByteArray program;
    std::vector<QByteArray> argumentBytes;
    std::vector<QByteArray> environmentBytes;
    std::vector<char*> argv;
    std::vector<char*> envp;
    QByteArray workingDirectory;
    bool mergeChannels = true;

    explicit Prepared(const ChildSpec& spec);
};

struct Launched {
    pid_t guard = 0;            // our own child, which waits for `child`
    pid_t child = 0;            // the program, leader of its own process group
    std::uint64_t startTime = 0; // of `child`, in clock ticks after boot
};

// Starts the program under a guard. The program's standard output (and, when merged, its
// standard error) is `output`. None when it could not be started; the guard is reaped then.
//
// The guard is a forked copy of this program that never executes anything: it leads a group
// of its own, starts the program in a new group, forwards SIGTERM and killRequest to that
// group, and once the program ends kills what is left of the group and then every other
// descendant, and ends with the program's status. It is a child subreaper, so a descendant
// that left the group (setsid) comes to it when its parent dies and is ended too. When this
// program goes away, the kernel sends the guard killRequest and the guard does the same: no
// descendant outlives us.
//
// The limit: the guard itself must live to do this. Should something outside kill the guard
// with SIGKILL, the program dies with it (its parent-death signal) and the next start sweeps
// the recorded group (ChildRecord.h), but a descendant that had left the group then goes to
// init and is not found again. Without /proc/<pid>/task/<pid>/children the guard ends the
// group only.
std::optional<Launched> start(const Prepared& prepared, int output);

// A process's start time (clock ticks after boot) from /proc; 0 when it cannot be read.
// Async-signal-safe.
std::uint64_t startTime(pid_t pid);

} // namespace platform::launch
