#pragma once

#include <QString>
#include <cstdint>
#include <sys/types.h>

// The process groups of the children that run now, kept in a small file so that a run that
// ended without a chance to stop them (a crash, SIGKILL, a power cut of the session) has its
// leftovers ended at the next start. Each child dies with this program already (see
// ChildProcess); this is the second line behind that.
//
// One line per group: the boot id, the group id (the pid of its leader) and the leader's
// start time in clock ticks after boot. A group is ended only when it provably is the one
// recorded: same boot, and either its leader still runs with the recorded start time, or the
// leader is gone and members of the group still live (while any member lives, no new process
// can get that id, so the id cannot name anything else).
namespace platform::childrecord {

// Ends what a previous run recorded in `path` and is still alive, then records the children
// of this run there until the end. Returns how many groups were ended.
int open(const QString& path);

// Called by ChildProcess for every child it starts and ends; the file is written from
// open() on.
void add(pid_t group, std::uint64_t startTime);
void remove(pid_t group);

// Ends the group `group` if it provably is the one whose leader started at `startTime`
// (see above). Returns whether a signal was sent.
bool sweep(pid_t group, std::uint64_t startTime);

// This boot's id, as the records carry it.
QString bootId();

} // namespace platform::childrecord
