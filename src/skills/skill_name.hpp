#pragma once
// The rule every skill id obeys: 1 to 64 characters of a-z, 0-9 and "-",
// not starting with "-".
#include <string_view>

namespace velto {

inline constexpr std::size_t kMaxSkillIdLength = 64;

bool is_valid_skill_id(std::string_view id);

}  // namespace velto
