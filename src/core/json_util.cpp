/*
 * Turns JSON values and raw strings into text, and text back into JSON, reporting bad input
 * through return values or replacement characters. Two paths write string literals: json_string
 * fills a fresh buffer through append_json_string, which escapes for JSON, while describe_value
 * escapes for error texts through its own file-local helpers. No state is kept between calls.
 */
#include "core/json_util.hpp"

#include <charconv>
#include <cmath>

#include "core/text.hpp"

namespace velto {

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }
std::string dump(const ojson& j) { return j.dump(-1, ' ', false, ojson::error_handler_t::replace); }

std::string json_string(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  append_json_string(out, s);
  return out;
}

void append_json_string(std::string& out, std::string_view s) {
  // Written by hand: this runs once per streamed line, and the generic
  // serializer costs several times more for the same bytes.
  std::string lossy;
  // The repaired copy is declared outside this block because `s` views it until the end of the
  // function.
  if (!is_valid_utf8(s)) {
    lossy = utf8_lossy(s);
    s = lossy;
  }
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  // `run` is the start of the bytes not yet copied, so plain stretches go out in one append. For
  // a"b, the quote at 1 flushes a and sets `run` to 2; the append after the loop adds b.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

std::optional<json> parse_json(std::string_view text, std::string* error) {
  // The false turns exceptions off, so a syntax error comes back as a discarded value. The text
  // null is valid and gives a JSON null, not nullopt.
  json j = json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) {
    if (error) *error = "invalid JSON";
    return std::nullopt;
  }
  return j;
}

namespace {

std::string float_text(double d) {
  // Handled first, since to_chars would give nan or inf and the step below would add ".0".
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, r.ptr);
  // Whole numbers keep a point and one zero; exponent forms are written out.
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

std::string quoted_debug(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::string describe_value(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (j.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(j.get<std::int64_t>()) + "`";
    // Read as unsigned, because values above the int64 maximum would print as negative.
    case json::value_t::number_unsigned: return "integer `" + std::to_string(j.get<std::uint64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + float_text(j.get<double>()) + "`";
    case json::value_t::string: return "string " + quoted_debug(j.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "bytes";
  }
}

}  // namespace velto
