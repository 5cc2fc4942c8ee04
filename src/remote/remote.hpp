#pragma once
// The machine a command acts on when it is not this computer.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json_util.hpp"
#include "core/result.hpp"

namespace velto {

// An ssh destination as the user typed it, and an optional port.
struct Remote {
  std::string target;
  std::optional<std::uint16_t> port;
  bool operator==(const Remote&) const = default;
};

// Reads the object form {"target":..,"port":..} or the array form [target, port].
Result<Remote> read_remote(const json& value);

}  // namespace velto
