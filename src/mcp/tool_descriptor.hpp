#pragma once
// Tool descriptors and argument schemas shared by both tool servers.
#include <string>
#include <vector>

#include "core/json_util.hpp"

namespace velto {

// {"annotations":{"readOnlyHint":b},"description":..,"inputSchema":..,"name":..}
json tool_descriptor(const std::string& name, const std::string& description, bool read_only, json input_schema);
// {"properties":..,"required":[..],"type":"object"}
json input_schema(const json& properties, const std::vector<std::string>& required);

json schema_string_property(const std::string& description);
json schema_number_property(const std::string& description);
json schema_boolean_property(const std::string& description);

}  // namespace velto
