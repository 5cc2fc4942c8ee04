#pragma once
// The optional front matter of a note: splitting it off, reading its keys,
// and the agent's "autor"/"origen" mark.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

// One key line with its values; keys are lower-cased.
struct FrontMatterEntry {
  std::string key;
  std::vector<std::string> values;
};

// The front-matter text (none without one) and the body; both views into the text.
struct SplitNote {
  std::optional<std::string_view> front;
  std::string_view body;
};

SplitNote split_front_matter(std::string_view text);
std::vector<FrontMatterEntry> parse_front_matter(std::string_view front);
std::string unquote_value(std::string_view text);

// The first entry with `key`, or nullptr.
const FrontMatterEntry* find_entry(const std::vector<FrontMatterEntry>& entries, std::string_view key);

// The content with any "autor"/"origen" entries replaced by "autor: ia" and
// "origen: <origin>" (used for notes that an agent creates).
std::string mark_agent_front_matter(std::string_view content, std::string_view origin);
std::string quote_front_matter_value(std::string_view value);

}  // namespace velto
