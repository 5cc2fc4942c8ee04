/*
 * Cuts password strings out of a call's raw JSON text before it is parsed. take_call_secret()
 * walks the text with nested members() calls that share one Scan, whose cursor only moves forward,
 * and notes the offsets of each matching string token. unescape() then decodes the tokens, and the
 * text is overwritten in place only after all of them have decoded. That order matters: a failure
 * before it returns null with the text as it came.
 */
#include "commands/call_secret.hpp"

#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.hpp"

namespace velto {

namespace {

// Just enough of a JSON reader to find members and the bounds of values.
struct Scan {
  // A view of the caller's text, not a copy, so offsets found here index that text directly.
  std::string_view s;
  std::size_t i = 0;

  void ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }
  bool at(char c) {
    ws();
    return i < s.size() && s[i] == c;
  }
  bool eat(char c) {
    if (!at(c)) return false;
    ++i;
    return true;
  }
  // A string token: [from, to) holds it with its quotes.
  bool string(std::size_t& from, std::size_t& to) {
    if (!at('"')) return false;
    from = i++;
    while (i < s.size()) {
      char c = s[i++];
      if (c == '\\') {
        if (i >= s.size()) return false;
        // The byte after a backslash is stepped over unread, so that \" does not end the token;
        // unescape() judges the escape later.
        ++i;
      } else if (c == '"') {
        to = i;
        return true;
      }
    }
    return false;
  }
  // Steps over one value of any kind.
  bool value() {
    ws();
    if (i >= s.size()) return false;
    std::size_t from = 0, to = 0;
    if (s[i] == '"') return string(from, to);
    if (s[i] == '{' || s[i] == '[') {
      int depth = 0;
      while (i < s.size()) {
        char c = s[i];
        // Strings are stepped over whole, so a bracket inside one does not change the depth:
        // {"a":"}"} ends at the last brace.
        if (c == '"') {
          if (!string(from, to)) return false;
          continue;
        }
        ++i;
        if (c == '{' || c == '[') ++depth;
        else if ((c == '}' || c == ']') && --depth == 0) return true;
      }
      return false;
    }
    // A number or literal is not checked, only bounded by the next separator; an empty run, as in
    // {"a":,}, fails.
    std::size_t start = i;
    while (i < s.size() && std::strchr(",}] \t\r\n", s[i]) == nullptr) ++i;
    return i > start;
  }
};

// Four digits at `at`, in either case: "00e9" gives 233. `out` may be half built when this returns
// false.
bool hex4(std::string_view in, std::size_t at, unsigned& out) {
  if (at + 4 > in.size()) return false;
  out = 0;
  for (std::size_t k = at; k < at + 4; ++k) {
    char c = in[k];
    unsigned d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 16;
    if (d == 16) return false;
    out = out * 16 + d;
  }
  return true;
}

// Writes 1 to 4 bytes, so `out` needs room for four: 0xE9 becomes C3 A9. Surrogates must be dealt
// with before the call.
std::size_t utf8_of(unsigned cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Decodes the inside of a string token into `out` (anything with
// append(string_view)); false where a JSON parser would refuse it.
template <class Out>
bool unescape(std::string_view in, Out& out) {
  if (!is_valid_utf8(in)) return false;
  std::size_t k = 0;
  while (k < in.size()) {
    // Plain bytes are appended as one run, up to the next backslash or control character.
    std::size_t run = k;
    while (run < in.size() && in[run] != '\\' && static_cast<unsigned char>(in[run]) >= 0x20) ++run;
    if (run > k && !out.append(in.substr(k, run - k))) return false;
    k = run;
    if (k == in.size()) break;
    if (in[k] != '\\' || k + 1 >= in.size()) return false;  // a raw control character, or a lone backslash
    char e = in[k + 1];
    k += 2;
    char one[4] = {};
    std::size_t n = 1;
    switch (e) {
      case '"': case '\\': case '/': one[0] = e; break;
      case 'b': one[0] = '\b'; break;
      case 'f': one[0] = '\f'; break;
      case 'n': one[0] = '\n'; break;
      case 'r': one[0] = '\r'; break;
      case 't': one[0] = '\t'; break;
      case 'u': {
        unsigned cp = 0, low = 0;
        if (!hex4(in, k, cp)) return false;
        k += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // A high surrogate counts only with a low one right behind it. The six bytes are
          // bounds-checked before they are read.
          if (k + 6 > in.size() || in[k] != '\\' || in[k + 1] != 'u' || !hex4(in, k + 2, low) || low < 0xDC00 ||
              low > 0xDFFF)
            return false;
          k += 6;
          // Each half gives ten bits: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          return false;
        }
        n = utf8_of(cp, one);
        break;
      }
      default: return false;
    }
    bool added = out.append(std::string_view(one, n));
    // `one` may hold a character of the password, so it is wiped before either way out.
    wipe(one, sizeof one);
    if (!added) return false;
  }
  return true;
}

struct Key {
  std::string text;
  bool append(std::string_view s) {
    text.append(s);
    return true;
  }
};

// Reads a member's key and its colon.
bool member_key(Scan& sc, std::string& key) {
  std::size_t from = 0, to = 0;
  if (!sc.string(from, to) || !sc.eat(':')) return false;
  Key k;
  if (!unescape(sc.s.substr(from + 1, to - from - 2), k)) return false;
  key = std::move(k.text);
  return true;
}

// The members of an object, `each` called at every value with its key; false
// when the object does not read as one.
template <class Each>
bool members(Scan& sc, Each each) {
  // `each` must leave the cursor just past the value. A comma must be followed by another key, so
  // {"a":1,} is refused.
  if (!sc.eat('{')) return false;
  if (sc.eat('}')) return true;
  for (;;) {
    std::string key;
    if (!member_key(sc, key) || !each(key)) return false;
    if (sc.eat(',')) continue;
    return sc.eat('}');
  }
}

}  // namespace

std::shared_ptr<const Secret> take_call_secret(std::string& call_text) {
  Scan sc{call_text};
  std::vector<std::pair<std::size_t, std::size_t>> tokens;  // the "secret" values, quotes and all
  bool read = members(sc, [&](const std::string& key) {
    if (key != "args" || !sc.at('{')) return sc.value();
    return members(sc, [&](const std::string& arg) {
      std::size_t from = 0, to = 0;
      // A "secret" that is not a string is stepped over and left for the argument reader to
      // reject.
      if (arg != "secret" || !sc.at('"')) return sc.value();
      if (!sc.string(from, to)) return false;
      tokens.emplace_back(from, to);
      return true;
    });
  });
  if (!read || tokens.empty()) return nullptr;
  Secret last;
  for (auto [from, to] : tokens) {
    std::string_view inside(call_text.data() + from + 1, to - from - 2);
    Secret decoded = Secret::with_capacity(inside.size());
    if (!unescape(inside, decoded)) return nullptr;
    last = std::move(decoded);
  }
  for (auto [from, to] : tokens) {
    call_text[from] = '"';
    call_text[from + 1] = '"';
    // The token keeps its length: "abc" with quotes is five bytes and becomes two quotes and three
    // spaces, so the offsets of later tokens still hold.
    std::memset(call_text.data() + from + 2, ' ', to - from - 2);
  }
  return std::make_shared<const Secret>(std::move(last));
}

}  // namespace velto
