/*
 * Checks an id byte by byte, so uppercase, dots, slashes and non-ASCII letters all fail.
 */
#include "skills/skill_name.hpp"

namespace velto {

bool is_valid_skill_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxSkillIdLength || id[0] == '-') return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

}  // namespace velto
