/*
 * Keeps a data folder tied to one running window. instance_app_id turns the folder's path into a
 * repeatable application id, session_bus_configured tells whether there is a bus to use it on, and
 * lock_data_folder takes a kernel lock on the folder itself. That lock belongs to a descriptor
 * that is left open on success and closed on failure.
 */
#include "services/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/system_error.hpp"
#include "services/app_info.hpp"

namespace velto {

std::string instance_app_id(const std::filesystem::path& data_folder) {
  // The multiplication is meant to wrap at 64 bits. An empty path leaves the start value, so its
  // id ends in .fcbf29ce484222325.
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : data_folder.string()) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return std::string(kBundleIdentifier) + ".f" + hex;
}

bool session_bus_configured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || *runtime != '/') return false;
  struct stat st;
  return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string folder_in_use_message(const std::filesystem::path& data_folder) {
  return "Velto ya está abierto con la carpeta de datos " + data_folder.string();
}

Result<bool> lock_data_folder(const std::filesystem::path& data_folder, std::chrono::milliseconds patience) {
  std::error_code ec;
  std::filesystem::create_directories(data_folder, ec);
  if (ec) return make_error(system_error_text(ec.value()));
  int fd = ::open(data_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return make_error(system_error_text(errno));
  const auto until = std::chrono::steady_clock::now() + patience;
  // Polled every 50 ms without blocking so that the deadline can be kept; with a patience of 0 the
  // first refusal is final.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved at once, since later calls such as close may overwrite errno.
    int e = errno;
    if (e == EINTR) continue;
    if (e == EWOULDBLOCK && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    ::close(fd);
    if (e == EWOULDBLOCK) return false;
    return make_error(system_error_text(e));
  }
  return true;  // the descriptor stays open: the lock lasts as long as the process
}

}  // namespace velto
