/*
 * Picks the desktop or one of two windowless servers from the first argument, and runs a server
 * until it returns an exit status. The mode must come from mode_of on the same arguments, since
 * run_server_mode skips the first two without checking that they exist.
 */
#include "app/server_modes.hpp"

#include <unistd.h>

#include <cstdio>
#include <optional>

#include "brain_mcp/brain_server.hpp"
#include "core/text.hpp"
#include "remote_mcp/remote_server.hpp"

namespace velto {

Mode mode_of(const std::vector<std::string>& args) {
  if (args.size() >= 2 && args[1] == "--mcp-brain") return Mode::brain_server;
  if (args.size() >= 2 && args[1] == "--mcp-remote") return Mode::remote_server;
  return Mode::desktop;
}

bool arguments_are_unicode(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (!is_valid_utf8(a)) {
      std::fputs("velto: internal failure: an argument is not valid Unicode\n", stderr);
      return false;
    }
  }
  return true;
}

static int brain_server(const std::vector<std::string>& args) {
  if (args.size() != 5) {
    std::fputs("uso: velto --mcp-brain <cerebro> <proyecto|-> <agente>\n", stderr);
    return 2;
  }
  std::optional<std::string> project;
  // "-" stands for no project and becomes an empty optional.
  if (args[3] != "-") project = args[3];
  return brain_mode_main(args[2], project, args[4]);
}

void run_server_mode(Mode mode, const std::vector<std::string>& args) {
  int code = mode == Mode::brain_server
                 ? brain_server(args)
                 : serve_remote_mcp(std::vector<std::string>(args.begin() + 2, args.end()));
  // _exit flushes no stdio buffers and runs no exit handlers, so buffered output would be lost
  // without this.
  std::fflush(stdout);
  ::_exit(code);
}

}  // namespace velto
