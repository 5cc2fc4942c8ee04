#pragma once
// The guard: a small process of our own, forked once, that outlives the
// program by a moment. It learns of every process group our children lead
// (a run, an agent) and, when the program ends in any way (a crash or
// kill -9 too), kills what is left of each of them. The children themselves
// die with the program through their parent-death signal; the guard ends
// what they started in their groups, which that signal does not reach.
//
// It notices the program's end as the end of a pipe that only the program
// holds. A process that left its group (setsid, its own group) before the
// crash is not found by it.
#include <sys/types.h>

namespace velto {

// Starts the guard once. The programs call it first thing, so that the
// guard's copy of our memory holds nothing of what comes later (a password
// being typed, say); otherwise the first guarded group starts it.
void start_process_guard();
// Tells the guard of group `pgid`.
void guard_process_group(pid_t pgid);
// Tells the guard that group `pgid`'s leader has been reaped.
void unguard_process_group(pid_t pgid);

}  // namespace velto
