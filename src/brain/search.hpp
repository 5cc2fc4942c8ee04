#pragma once
// Full-text search of notes: accent and case folding, scoring, snippets, order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/vault.hpp"

namespace velto {

// One matching note.
struct SearchHit {
  std::string path;
  std::string title;
  std::string snippet;
  std::uint64_t score = 0;
};

char32_t fold_char(char32_t c);
// One folded character per character of `text`, as UTF-8.
std::string fold_text(std::string_view text);
// The query split at white space, each word folded.
std::vector<std::string> query_words(std::string_view query);

// The hit of one note, or none when a word scores nothing.
std::optional<SearchHit> search_note(const Note& note, const std::vector<std::string>& words);
// Every hit over `notes` (in scope only when `scope` is given: global notes
// and those of `*project`), sorted, at most `limit`.
std::vector<SearchHit> search_notes(const std::vector<Note>& notes, const std::vector<std::string>& words,
                                    bool scoped, const std::optional<std::string>& project, std::size_t limit);

bool compare_search_hits(const SearchHit& a, const SearchHit& b);
void sort_search_hits(std::vector<SearchHit>& hits);

ojson search_hit_record(const SearchHit& hit);

}  // namespace velto
