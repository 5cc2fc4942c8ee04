#include "shell/desktop.hpp"

#include <cstdio>

namespace velto {
int run_desktop(int, char**, Dispatcher&) {
  std::fputs("velto: la ventana todavía no está construida\n", stderr);
  return 1;
}
}  // namespace velto
