#pragma once
// Installing one skill in the skills folder of a machine, with its version
// marker; an unchanged skill costs one check run and no transfer.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "remote/remote.hpp"

namespace velto {

// The installed folder's path on the machine, or the job's error text.
Result<std::string> install_skill(const std::filesystem::path& store, const std::string& cwd,
                                  const std::optional<Remote>& remote, std::string_view id);

}  // namespace velto
