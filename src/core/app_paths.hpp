#pragma once
// The per-user application data folder, the identifier of the earlier one,
// and the running executable's own path.
#include <filesystem>

#include "core/result.hpp"

namespace velto {

inline constexpr const char* kAppIdentifier = "dev.velto.desktop";
inline constexpr const char* kEarlierIdentifier = "com.velto.app";

// $XDG_DATA_HOME/dev.velto.desktop when XDG_DATA_HOME is absolute, else
// $HOME/.local/share/dev.velto.desktop; an error when no home folder is known.
Result<std::filesystem::path> app_data_folder();
// HOME, or the home folder of the password database; empty when neither.
std::string home_folder();
// The path of the running executable (/proc/self/exe, read once).
Result<std::string> own_executable_path();

}  // namespace velto
