// The desktop library: every command module, the dispatcher and the window.
#include "app/desktop_entry.hpp"

#include "commands/dispatcher.hpp"
#include "shell/desktop.hpp"

extern "C" __attribute__((visibility("default"))) int velto_desktop_main(int argc, char** argv) {
  auto* dispatcher = new velto::Dispatcher();  // lives until the process ends
  velto::register_all_commands(*dispatcher);
  return velto::run_desktop(argc, argv, *dispatcher);
}
