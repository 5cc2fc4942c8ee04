// velto: the desktop application, or one of the two tool servers.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "brain_mcp/brain_server.hpp"
#include "commands/dispatcher.hpp"
#include "core/text.hpp"
#include "remote_mcp/remote_server.hpp"
#include "shell/desktop.hpp"

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  for (const auto& a : args) {
    if (!velto::is_valid_utf8(a)) {
      std::fputs("velto: internal failure: an argument is not valid Unicode\n", stderr);
      return 101;
    }
  }
  if (args.size() >= 2 && args[1] == "--mcp-brain") {
    if (args.size() != 5) {
      std::fputs("uso: velto --mcp-brain <cerebro> <proyecto|-> <agente>\n", stderr);
      return 2;
    }
    std::optional<std::string> project;
    if (args[3] != "-") project = args[3];
    int code = velto::brain_mode_main(args[2], project, args[4]);
    std::fflush(stdout);
    ::_exit(code);
  }
  if (args.size() >= 2 && args[1] == "--mcp-remote") {
    int code = velto::serve_remote_mcp(std::vector<std::string>(args.begin() + 2, args.end()));
    std::fflush(stdout);
    ::_exit(code);
  }
  auto* dispatcher = new velto::Dispatcher();  // lives until the process ends
  velto::register_all_commands(*dispatcher);
  return velto::run_desktop(argc, argv, *dispatcher);
}
