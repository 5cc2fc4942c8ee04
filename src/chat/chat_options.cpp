/*
 * Turns the page's JSON into ChatOptions and BrainTarget values, or into one error text. Both
 * readers accept an object, matched by key, or an array, matched by position, and stop at the
 * first error. For chat options both forms go through read_field, which hands each value to a
 * small reader for its kind. Those readers leave the target at its default when an optional value
 * is null.
 */
#include "chat/chat_options.hpp"

namespace velto {
namespace {

std::string type_error(const json& v, const char* expected) {
  return "invalid type: " + describe_value(v) + ", expected " + expected;
}

// Null succeeds without touching `into`, so the caller can't tell it from an absent key.
Status read_text(const json& v, std::optional<std::string>& into) {
  if (v.is_null()) return {};
  if (!v.is_string()) return make_error(type_error(v, "a string"));
  into = v.get<std::string>();
  return {};
}

Status read_bool(const json& v, bool& into) {
  if (v.is_null()) return {};
  if (!v.is_boolean()) return make_error(type_error(v, "a boolean"));
  into = v.get<bool>();
  return {};
}

Status read_remote_field(const json& v, std::optional<Remote>& into) {
  if (v.is_null()) return {};
  auto r = read_remote(v);
  if (!r) return make_error(r.error());
  into = std::move(r).value();
  return {};
}

Status read_brain_field(const json& v, std::optional<BrainTarget>& into) {
  if (v.is_null()) return {};
  auto b = read_brain_target(v);
  if (!b) return make_error(b.error());
  into = std::move(b).value();
  return {};
}

// The field at position `index` of the declared order.
Status read_field(std::size_t index, const json& v, ChatOptions& o, bool& have_cwd) {
  // The case numbers are positions in kFields, so a field added or moved there must change here
  // too.
  switch (index) {
    case 0: return read_text(v, o.agent);
    case 1: {
      // Unlike the optional fields, null is a type error here, because the folder is required.
      if (!v.is_string()) return make_error(type_error(v, "a string"));
      o.cwd = v.get<std::string>();
      have_cwd = true;
      return {};
    }
    case 2: return read_remote_field(v, o.remote);
    case 3: return read_text(v, o.resume);
    case 4: return read_text(v, o.model);
    case 5: return read_text(v, o.permission_mode);
    case 6: return read_text(v, o.system_prompt);
    case 7: return read_bool(v, o.here);
    case 8: return read_brain_field(v, o.brain);
  }
  return {};
}

// This order is also the array form's layout: element 0 is the agent, element 1 the cwd, element 8
// the brain. The count of 9 in the length error is written by hand and must follow it.
constexpr const char* kFields[] = {"agent",        "cwd",  "remote", "resume", "model", "permissionMode",
                                   "systemPrompt", "here", "brain"};

}  // namespace

Result<ChatOptions> read_chat_options(const json& value) {
  ChatOptions o;
  bool have_cwd = false;
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      // A key that matches no name falls through the loop and is ignored.
      for (std::size_t i = 0; i < std::size(kFields); ++i) {
        if (it.key() != kFields[i]) continue;
        if (auto s = read_field(i, it.value(), o, have_cwd); !s) return make_error(s.error());
      }
    }
    // Tested after the loop because keys come in any order; a bad value in another field is
    // therefore reported before a missing cwd.
    if (!have_cwd) return make_error("missing field `cwd`");
    return o;
  }
  if (value.is_array()) {
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
      // Elements are read before the length is known to be enough: with three valid values, i
      // reaches 3 and the error says "invalid length 3".
      if (i >= value.size())
        return make_error("invalid length " + std::to_string(i) + ", expected struct ChatOptions with 9 elements");
      if (auto s = read_field(i, value[i], o, have_cwd); !s) return make_error(s.error());
    }
    if (value.size() > std::size(kFields))
      return make_error("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    // have_cwd needs no test here, since element 1 was either read as a string or ended the call.
    return o;
  }
  return make_error(type_error(value, "struct ChatOptions"));
}

Result<BrainTarget> read_brain_target(const json& value) {
  BrainTarget b;
  auto read_vault = [&](const json& v) -> Status {
    if (!v.is_string()) return make_error(type_error(v, "a string"));
    b.vault = v.get<std::string>();
    return {};
  };
  if (value.is_object()) {
    bool have_vault = false;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() == "vault") {
        if (auto s = read_vault(it.value()); !s) return make_error(s.error());
        have_vault = true;
      } else if (it.key() == "project") {
        if (auto s = read_text(it.value(), b.project); !s) return make_error(s.error());
      }
    }
    if (!have_vault) return make_error("missing field `vault`");
    return b;
  }
  if (value.is_array()) {
    if (value.size() < 1) return make_error("invalid length 0, expected struct BrainTarget with 2 elements");
    if (auto s = read_vault(value[0]); !s) return make_error(s.error());
    // The array form needs both elements, so a target without a project is written with null in
    // second place, while the object form may leave the key out.
    if (value.size() < 2) return make_error("invalid length 1, expected struct BrainTarget with 2 elements");
    if (auto s = read_text(value[1], b.project); !s) return make_error(s.error());
    if (value.size() > 2)
      return make_error("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    return b;
  }
  return make_error(type_error(value, "struct BrainTarget"));
}

}  // namespace velto
