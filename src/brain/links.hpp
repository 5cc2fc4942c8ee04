#pragma once
// [[links]] in note bodies and how a note reference finds its note.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velto {

// One link of a body: the trimmed target and its byte range [start, end).
struct WikiLink {
  std::string target;
  std::size_t start = 0;
  std::size_t end = 0;
};

std::vector<WikiLink> extract_links(std::string_view body);

// The note paths a reference may name, indexed once for many lookups.
class LinkIndex {
 public:
  explicit LinkIndex(std::vector<std::string> paths);
  const std::vector<std::string>& paths() const { return paths_; }
  // The path `ref` names from the note at `referring`, or none.
  std::optional<std::string> resolve(std::string_view ref, std::string_view referring) const;

 private:
  std::vector<std::string> paths_;
  std::unordered_map<std::string, std::size_t> by_key_;                // path without ".md", lower-cased
  std::unordered_map<std::string, std::size_t> by_suffix_;             // every "/"-suffix of that key
  std::unordered_map<std::string, std::vector<std::size_t>> by_stem_;  // lower-cased stem
};

// One-off form of LinkIndex::resolve.
std::optional<std::string> resolve_note_ref(std::string_view ref, std::string_view referring,
                                            const std::vector<std::string>& paths);

// The lookup key of a reference: trimmed, trailing ".md"s removed, lower-cased.
std::string link_ref_key(std::string_view ref);
// The part after the last "/" with one final ".md" removed.
std::string_view path_stem(std::string_view path);
// The text up to the last "/", empty without one.
std::string_view path_folder(std::string_view path);

}  // namespace velto
