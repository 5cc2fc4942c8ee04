#pragma once
// Ending a child together with everything it started: the processes that are
// still its descendants, also those that left its process group (setsid, a
// job under `set -m`, setpgid). A process that detached itself on purpose
// (a double fork) is no longer a descendant and is not found.
#include <sys/types.h>

#include <vector>

namespace velto {

// The pids of the living descendants of `root` (not `root` itself), read from
// /proc at the moment of the call.
std::vector<pid_t> process_descendants(pid_t root);

// Ends `root` and its descendants: stops them (SIGSTOP) while the tree is
// walked, so that none can start another or leave it before it is found,
// then kills them all (SIGKILL), with `root`'s process group when `group`.
// `root` must be an unreaped child of ours (its pid cannot have been reused).
void kill_process_tree(pid_t root, bool group);

}  // namespace velto
