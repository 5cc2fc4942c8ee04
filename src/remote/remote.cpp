/*
 * Turns a JSON value into a Remote, from either an object with named fields or an array with fixed
 * positions. Both forms share read_port for the optional port and stop at the first problem,
 * returning its message. The order of the checks therefore decides which error a value with
 * several faults gets.
 */
#include "remote/remote.hpp"

namespace velto {
namespace {

// Null means no port. A number must lie in 0 to 65535: 65535 is accepted, 65536 is refused. Text
// such as "22" and a fraction such as 22.0 are refused by type.
Result<std::optional<std::uint16_t>> read_port(const json& v) {
  if (v.is_null()) return std::optional<std::uint16_t>{};
  // Tested before the signed case because nlohmann counts unsigned numbers as integers too, and a
  // huge one read as int64 would come out negative.
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > 65535) return make_error("invalid value: " + describe_value(v) + ", expected u16");
    return std::optional<std::uint16_t>(static_cast<std::uint16_t>(n));
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n < 0 || n > 65535) return make_error("invalid value: " + describe_value(v) + ", expected u16");
    return std::optional<std::uint16_t>(static_cast<std::uint16_t>(n));
  }
  return make_error("invalid type: " + describe_value(v) + ", expected u16");
}

}  // namespace

Result<Remote> read_remote(const json& value) {
  if (value.is_object()) {
    Remote r;
    // nlohmann's object keeps keys sorted, so `port` is read before `target`.
    bool have_target = false;
    // Other keys are skipped. An object with port 70000 and no target reports the port, since the
    // missing target is noticed after the loop.
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() == "port") {
        auto p = read_port(it.value());
        if (!p) return make_error(p.error());
        r.port = p.value();
      } else if (it.key() == "target") {
        if (!it.value().is_string())
          return make_error("invalid type: " + describe_value(it.value()) + ", expected a string");
        r.target = it.value().get<std::string>();
        have_target = true;
      }
    }
    if (!have_target) return make_error("missing field `target`");
    return r;
  }
  if (value.is_array()) {
    if (value.empty()) return make_error("invalid length 0, expected struct Remote with 2 elements");
    if (!value[0].is_string())
      return make_error("invalid type: " + describe_value(value[0]) + ", expected a string");
    Remote r;
    r.target = value[0].get<std::string>();
    // The array form needs its second element even when there is no port: ["host"] is refused,
    // ["host", null] is accepted.
    if (value.size() == 1) return make_error("invalid length 1, expected struct Remote with 2 elements");
    auto p = read_port(value[1]);
    if (!p) return make_error(p.error());
    r.port = p.value();
    // Checked last, so ["host", 70000, 1] reports the port and ["host", 22, 1] reports length 3.
    if (value.size() > 2)
      return make_error("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    return r;
  }
  return make_error("invalid type: " + describe_value(value) + ", expected struct Remote");
}

}  // namespace velto
