/*
 * Builds the JSON that describes a tool and its arguments; the property helpers make the values
 * that go into the `properties` of a schema.
 */
#include "mcp/tool_descriptor.hpp"

namespace velto {

json tool_descriptor(const std::string& name, const std::string& description, bool read_only, json input_schema) {
  json d = json::object();
  d["name"] = name;
  d["description"] = description;
  d["inputSchema"] = std::move(input_schema);
  d["annotations"] = json{{"readOnlyHint", read_only}};
  return d;
}

json input_schema(const json& properties, const std::vector<std::string>& required) {
  json schema = json::object();
  schema["type"] = "object";
  // Anything but an object, such as a null json, becomes {}, so the schema keeps its shape.
  schema["properties"] = properties.is_object() ? properties : json::object();
  // Starts as an array, so a tool without required arguments gives [] and not null.
  json req = json::array();
  for (const auto& r : required) req.push_back(r);
  schema["required"] = std::move(req);
  return schema;
}

// For example, "number" and "Port" give {"type":"number","description":"Port"}.
static json property(const char* type, const std::string& description) {
  return json{{"type", type}, {"description", description}};
}

json schema_string_property(const std::string& d) { return property("string", d); }
json schema_number_property(const std::string& d) { return property("number", d); }
json schema_boolean_property(const std::string& d) { return property("boolean", d); }

}  // namespace velto
