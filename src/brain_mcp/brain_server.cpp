#include "brain_mcp/brain_server.hpp"

#include <cstdio>

namespace velto {
int brain_mode_main(const std::string&, const std::optional<std::string>&, const std::string&) {
  std::fputs("velto: el servidor del cerebro todavía no está construido\n", stderr);
  return 1;
}
}  // namespace velto
