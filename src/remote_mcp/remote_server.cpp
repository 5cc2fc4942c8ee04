#include "remote_mcp/remote_server.hpp"

#include <cstdio>

namespace velto {
int serve_remote_mcp(const std::vector<std::string>&) {
  std::fputs("velto: el servidor remoto todavía no está construido\n", stderr);
  return 1;
}
}  // namespace velto
