#include "core/process_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace velto {
namespace {

// The parent pid of `pid` from /proc/<pid>/stat; -1 when it is gone. The
// command name (field 2) may hold spaces and parentheses: the fields after it
// start after its last ')'.
pid_t parent_of(const char* pid) {
  const std::string path = std::string("/proc/") + pid + "/stat";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[512];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return -1;
  buf[n] = '\0';
  const char* close = std::strrchr(buf, ')');
  if (!close || close[1] != ' ' || !close[2] || close[3] != ' ') return -1;
  if (close[2] == 'Z' || close[2] == 'X') return -1;  // ended: it starts nothing any more
  return static_cast<pid_t>(std::strtol(close + 4, nullptr, 10));
}

// Every living process and its parent.
std::unordered_map<pid_t, std::vector<pid_t>> children_table() {
  std::unordered_map<pid_t, std::vector<pid_t>> kids;
  DIR* d = ::opendir("/proc");
  if (!d) return kids;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    pid_t parent = parent_of(e->d_name);
    if (parent > 0) kids[parent].push_back(static_cast<pid_t>(std::strtol(e->d_name, nullptr, 10)));
  }
  ::closedir(d);
  return kids;
}

}  // namespace

std::vector<pid_t> process_descendants(pid_t root) {
  auto kids = children_table();
  std::vector<pid_t> out, todo{root};
  std::unordered_set<pid_t> seen{root};
  while (!todo.empty()) {
    pid_t p = todo.back();
    todo.pop_back();
    auto it = kids.find(p);
    if (it == kids.end()) continue;
    for (pid_t c : it->second)
      if (seen.insert(c).second) {
        out.push_back(c);
        todo.push_back(c);
      }
  }
  return out;
}

void kill_process_tree(pid_t root, bool group) {
  if (root <= 1) return;
  ::kill(group ? -root : root, SIGSTOP);
  ::kill(root, SIGSTOP);
  // A stopped process starts nothing more; what one started before it was
  // stopped shows in the next walk. The walk ends once it finds no one new.
  std::unordered_set<pid_t> stopped;
  for (int round = 0; round < 64; ++round) {
    bool more = false;
    for (pid_t p : process_descendants(root))
      if (stopped.insert(p).second) {
        ::kill(p, SIGSTOP);
        more = true;
      }
    if (!more) break;
  }
  for (pid_t p : stopped) ::kill(p, SIGKILL);
  ::kill(group ? -root : root, SIGKILL);
  ::kill(root, SIGKILL);
}

}  // namespace velto
