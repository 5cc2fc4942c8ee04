#pragma once
// The --mcp-brain mode after its values were counted.
#include <optional>
#include <string>

namespace velto {
// Opens the brain session, prepares the vault folders ("velto: {}" and 1 on
// failure), serves until stdin ends and returns 0.
int brain_mode_main(const std::string& vault, const std::optional<std::string>& project, const std::string& agent);
}
