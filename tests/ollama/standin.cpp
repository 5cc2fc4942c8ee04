#include "standin.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace velto::test {

namespace {

std::string python() {
  const char* p = std::getenv("VELTO_PYTHON3");
  return p && *p ? p : "/usr/bin/python3";
}

// Gives -1 when the folder cannot be opened. With a prefix, only symbolic links whose target
// starts with it count, so the descriptor that opendir itself holds is not taken for a socket.
int count_entries(const char* dir, const char* link_prefix) {
  DIR* d = ::opendir(dir);
  if (!d) return -1;
  int n = 0;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (!link_prefix) {
      ++n;
      continue;
    }
    char target[256];
    std::string path = std::string(dir) + "/" + e->d_name;
    // readlink adds no terminating NUL, so the length it returns bounds the view. A cut-off target
    // does no harm, because only its start is compared.
    ssize_t len = ::readlink(path.c_str(), target, sizeof target - 1);
    if (len > 0 && std::string_view(target, static_cast<std::size_t>(len)).starts_with(link_prefix)) ++n;
  }
  ::closedir(d);
  return n;
}

}  // namespace

StandIn::StandIn(const json& config) {
  char tmpl[] = "/tmp/ollama-standin-XXXXXX";
  int fd = ::mkstemp(tmpl);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  log_path_ = tmpl;

  SpawnOptions o;
  o.program = python();
  o.args = {VELTO_SOURCE_DIR "/tests/standins/ollama/ollama_standin.py", dump(config), log_path_};
  o.pipe_stdin = true;
  o.pipe_stdout = true;
  auto child = spawn_process(o);
  if (!child) throw std::runtime_error("stand-in did not start: " + child.error());
  child_ = std::move(child).value();

  // The port line may arrive in pieces, so reads are joined until a line feed comes. The ten
  // seconds cover the whole wait, not each read.
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (line.find('\n') == std::string::npos) {
    pollfd p{child_->stdout_fd, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
      throw std::runtime_error("stand-in gave no port");
    char buf[64];
    ssize_t n = ::read(child_->stdout_fd, buf, sizeof buf);
    if (n <= 0) throw std::runtime_error("stand-in ended before giving its port");
    line.append(buf, static_cast<std::size_t>(n));
  }
  if (std::sscanf(line.c_str(), "PORT %d", &port_) != 1) throw std::runtime_error("bad stand-in line: " + line);
}

// Closes the child's stdin first and gives it five seconds to end. After a kill, the second wait
// collects the exit status, so no zombie process is left.
StandIn::~StandIn() {
  if (child_) {
    child_->close_stdin();
    if (!child_->wait_for(std::chrono::seconds(5))) {
      child_->kill(SIGKILL);
      child_->wait();
    }
  }
  ::unlink(log_path_.c_str());
}

// Reads the log afresh on each call and skips lines that do not parse as JSON.
std::vector<json> StandIn::requests() const {
  std::vector<json> out;
  std::ifstream in(log_path_);
  std::string line;
  while (std::getline(in, line))
    if (auto j = parse_json(line)) out.push_back(std::move(*j));
  return out;
}

int closed_port() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname then reads back.
  a.sin_port = 0;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

int thread_count() { return count_entries("/proc/self/task", nullptr); }
int socket_count() { return count_entries("/proc/self/fd", "socket:"); }

}  // namespace velto::test
