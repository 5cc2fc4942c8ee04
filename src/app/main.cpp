// velto: one of the two tool servers, or the desktop application. The
// desktop and its libraries (GTK, WebKitGTK, libsecret, libcurl) live in a
// private library beside the executable, loaded only when the window starts,
// so that the tool servers, which agents start often and several at once,
// load none of them.
#include <dlfcn.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/desktop_entry.hpp"
#include "app/server_modes.hpp"
#include "core/process_guard.hpp"

namespace {

// The desktop library's path: beside the running executable.
std::string desktop_library_path() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return kDesktopLibraryName;
  return (exe.parent_path() / kDesktopLibraryName).string();
}

int run_desktop_library(int argc, char** argv) {
  std::string path = desktop_library_path();
  void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = ::dlerror();
    // The loader's text names the file and what is wrong with it.
    std::fprintf(stderr, "velto: no se pudo cargar la parte de escritorio: %s\n", why ? why : path.c_str());
    return 1;
  }
  auto entry = reinterpret_cast<DesktopMain>(::dlsym(lib, kDesktopEntryName));
  if (!entry) {
    std::fprintf(stderr, "velto: la parte de escritorio %s no tiene %s\n", path.c_str(), kDesktopEntryName);
    return 1;
  }
  return entry(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  velto::start_process_guard();  // before anything worth keeping is in memory
  std::vector<std::string> args(argv, argv + argc);
  if (!velto::arguments_are_unicode(args)) return 101;
  velto::Mode mode = velto::mode_of(args);
  if (mode != velto::Mode::desktop) velto::run_server_mode(mode, args);
  return run_desktop_library(argc, argv);
}
