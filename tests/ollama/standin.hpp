#pragma once
// Starts the Ollama stand-in server (tests/standins/ollama) on 127.0.0.1 and
// a free port, and reads back the requests it recorded.
#include <memory>
#include <string>
#include <vector>

#include "core/json_util.hpp"
#include "core/process.hpp"

namespace velto::test {

class StandIn {
 public:
  explicit StandIn(const json& config = json::object());
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Every request recorded so far: {"method","path","headers","body"}.
  std::vector<json> requests() const;

 private:
  std::unique_ptr<Child> child_;
  std::string log_path_;
  int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (bound once, then released).
int closed_port();

// Threads of this process, and its open sockets.
int thread_count();
int socket_count();

}  // namespace velto::test
