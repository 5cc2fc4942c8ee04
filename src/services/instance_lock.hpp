#pragma once
// One window per data folder: the session-bus name that the running window
// owns for its folder, and the lock on the folder itself that holds where
// there is no session bus (or another one).
#include <chrono>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace velto {

// The application id of the window that owns `data_folder`:
// "dev.velto.desktop.f" + 16 hex digits of a hash of the path.
std::string instance_app_id(const std::filesystem::path& data_folder);

// Whether a session bus is configured (DBUS_SESSION_BUS_ADDRESS, or the
// socket $XDG_RUNTIME_DIR/bus): without one nothing is asked of D-Bus, so
// that no bus is started on the display's behalf.
bool session_bus_configured();

// Makes `data_folder` when missing and takes the exclusive lock on it (a
// close-on-exec descriptor kept for the life of the process): true when
// taken, false when another process still holds it after `patience`; the
// system's text on failure. A window that was just closed may still be
// ending (its threads, its memory given back): a start right after it waits
// for the folder instead of being refused.
Result<bool> lock_data_folder(const std::filesystem::path& data_folder,
                              std::chrono::milliseconds patience = std::chrono::milliseconds(0));

// "Velto ya está abierto con la carpeta de datos <folder>".
std::string folder_in_use_message(const std::filesystem::path& data_folder);

}  // namespace velto
