/*
 * Reads tool arguments out of a JSON object. A missing key and a value of the wrong type look the
 * same to the caller; only the required reader turns them into an error. The shared lookup returns
 * a pointer into `args`, and the readers copy the value out.
 */
#include "remote_mcp/tool_args.hpp"

namespace velto {

static const json* find_arg(const json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

std::optional<std::string> text_arg(const json& args, const char* key) {
  const json* v = find_arg(args, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::uint64_t> number_arg(const json& args, const char* key) {
  const json* v = find_arg(args, key);
  if (!v) return std::nullopt;
  // Tested first because values above the signed 64-bit range fit only here. Negative numbers and
  // fractions give nothing.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer()) {
    auto n = v->get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

bool flag_arg(const json& args, const char* key) {
  const json* v = find_arg(args, key);
  return v && v->is_boolean() && v->get<bool>();
}

Result<std::string> required_text_arg(const json& args, const char* key) {
  auto v = text_arg(args, key);
  // An empty string counts as given and passes.
  if (!v) return make_error(std::string("falta `") + key + "`");
  return std::move(*v);
}

}  // namespace velto
