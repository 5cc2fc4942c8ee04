#pragma once
// The six tool descriptors of the remote project tool server.
#include "core/json_util.hpp"

namespace velto {

// Read, Write, Edit, Glob, Grep, Bash, in that order.
json remote_tool_descriptors();

}  // namespace velto
