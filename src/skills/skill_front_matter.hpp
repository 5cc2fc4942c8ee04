#pragma once
// Reading the front matter of a SKILL.md, and the catalog record it gives.
#include <optional>
#include <string>
#include <string_view>

#include "core/json_util.hpp"

namespace velto {

// One skill as the catalog shows it.
struct SkillInfo {
  std::string id;           // the skill's folder name
  std::string description;  // front matter `description`, or ""
  bool builtin = false;     // embedded in the program
  bool hidden = false;      // `metadata` contains "hidden"
};

// {"id","description","builtin","hidden"} in that order.
ojson skill_info_json(const SkillInfo& info);

// The SkillInfo of a SKILL.md whose first line is "---" and whose front matter
// has `name` equal to `expected_id`; none otherwise. Lenient: invalid UTF-8 is
// replaced, a missing closing line is fine, only a pair of double quotes
// around a value is removed.
std::optional<SkillInfo> parse_skill_front_matter(std::string_view expected_id, std::string_view content,
                                                  bool builtin);

}  // namespace velto
