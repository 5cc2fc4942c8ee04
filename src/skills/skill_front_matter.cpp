/*
 * Reads the head of a SKILL.md as plain `key: value` lines, not as full YAML, and gives the
 * catalog record or its JSON form. The text is first made valid UTF-8 in a local string; the lines
 * are views of that string, so whatever is kept is copied into the map and then into the record.
 */
#include "skills/skill_front_matter.hpp"

#include <map>
#include <vector>

#include "core/text.hpp"

namespace velto {

ojson skill_info_json(const SkillInfo& info) {
  ojson o = ojson::object();
  o["id"] = info.id;
  o["description"] = info.description;
  o["builtin"] = info.builtin;
  o["hidden"] = info.hidden;
  return o;
}

static std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

static bool starts_with_space(std::string_view line) {
  if (line.empty()) return false;
  std::size_t i = 0;
  // Decoding needs at least one byte, hence the empty check above.
  return is_unicode_space(next_code_point(line, i));
}

std::optional<SkillInfo> parse_skill_front_matter(std::string_view expected_id, std::string_view content,
                                                  bool builtin) {
  const std::string text = utf8_lossy(content);
  const auto lines = split_lines(text);
  if (lines.empty() || trim(lines[0]) != "---") return std::nullopt;
  std::map<std::string, std::string> pairs;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (trim(line) == "---") break;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view raw_key = line.substr(0, colon);
    // An indented line belongs to a nested value: "  name: x" under another key must not replace
    // the top-level `name`.
    if (!raw_key.empty() && starts_with_space(line)) continue;
    // The split is at the first colon, so "description: use: now" keeps "use: now".
    std::string_view value = trim(line.substr(colon + 1));
    // The length check keeps a lone quote from counting as both ends of a pair.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // When a key is repeated, the last value wins.
    pairs[std::string(trim(raw_key))] = std::string(value);
  }
  auto name = pairs.find("name");
  if (name == pairs.end() || name->second != expected_id) return std::nullopt;
  SkillInfo info;
  info.id = std::string(expected_id);
  if (auto d = pairs.find("description"); d != pairs.end()) info.description = d->second;
  // Only text on the `metadata:` line itself is searched, since indented lines were skipped above.
  if (auto m = pairs.find("metadata"); m != pairs.end()) info.hidden = m->second.find("hidden") != std::string::npos;
  info.builtin = builtin;
  return info;
}

}  // namespace velto
