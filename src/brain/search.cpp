/*
 * Folds case and accents, scores notes against query words and cuts a snippet for each hit.
 * search_notes runs search_note over the notes in parallel, then sorts the hits and trims the
 * list. Words must arrive folded, as query_words returns them, because search_note folds only the
 * note's side. Folding keeps one character per character, so make_snippet can carry a match
 * position back to the original body.
 */
#include "brain/search.hpp"

#include <utf8proc.h>

#include <algorithm>

#include "brain/front_matter.hpp"
#include "brain/parallel.hpp"
#include "core/text.hpp"

namespace velto {

// Only the accented letters listed lose their mark: 0xC9 and 0xE9 both give 'e'. Others are just
// lower-cased, so 0xC3 becomes 0xE3 and does not match a plain 'a'.
char32_t fold_char(char32_t c) {
  switch (c) {
    case 0xC0: case 0xC1: case 0xC2: case 0xC4: case 0xE0: case 0xE1: case 0xE2: case 0xE4:
      return U'a';
    case 0xC8: case 0xC9: case 0xCA: case 0xCB: case 0xE8: case 0xE9: case 0xEA: case 0xEB:
      return U'e';
    case 0xCC: case 0xCD: case 0xCE: case 0xCF: case 0xEC: case 0xED: case 0xEE: case 0xEF:
      return U'i';
    case 0xD1: case 0xF1:
      return U'n';
    case 0xD2: case 0xD3: case 0xD4: case 0xD6: case 0xF2: case 0xF3: case 0xF4: case 0xF6:
      return U'o';
    case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xF9: case 0xFA: case 0xFB: case 0xFC:
      return U'u';
    default:
      break;
  }
  if (c < 0xC0) return (c >= U'A' && c <= U'Z') ? c + 32 : c;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

std::string fold_text(std::string_view text) {
  // ASCII runs are lower-cased in place; other characters go through fold_char.
  std::string out(text.size(), '\0');
  std::size_t o = 0, i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      // The unsigned cast lets one test check both ends of the range: '@' gives -1, which wraps to
      // a huge number, while 'Q' gives 16 and becomes 'q'.
      out[o++] = static_cast<char>(static_cast<unsigned>(b - 'A') < 26u ? b + 32 : b);
      ++i;
      continue;
    }
    char32_t c = fold_char(next_code_point(text, i));
    if (o + 4 > out.size()) out.resize(out.size() + 16);
    if (c < 0x80) {
      out[o++] = static_cast<char>(c);
    } else {
      std::string enc;
      append_utf8(enc, c);
      if (o + enc.size() > out.size()) out.resize(o + enc.size() + 16);
      for (char e : enc) out[o++] = e;
    }
  }
  out.resize(o);
  return out;
}

// Repeated words are kept, so each copy adds its points again in search_note.
std::vector<std::string> query_words(std::string_view query) {
  std::vector<std::string> words;
  for (std::string_view w : split_whitespace(query)) words.push_back(fold_text(w));
  return words;
}

namespace {

// Occurrences of `word` in `text` (overlapping), up to `cap`; `first` gets the
// byte offset of the first one.
std::size_t count_occurrences(std::string_view text, std::string_view word, std::size_t cap, std::size_t* first) {
  std::size_t n = 0, pos = text.find(word);
  if (pos != std::string_view::npos && first) *first = pos;
  while (pos != std::string_view::npos && n < cap) {
    ++n;
    // Moving on by one byte, not by the word's length, is what counts overlaps: "ana" is found
    // twice in "banana".
    pos = text.find(word, pos + 1);
  }
  return n;
}

// Byte offset of character index `chars` in `s` (the end when beyond it).
std::size_t byte_of_char(std::string_view s, std::size_t from_byte, std::size_t chars) {
  std::size_t i = from_byte;
  while (i < s.size() && chars > 0) {
    next_code_point(s, i);
    --chars;
  }
  return i;
}

// Byte offsets differ between the two texts, since an accented letter can shrink when folded. In
// "Canción útil" the word "util" starts at folded byte 8 but body byte 9; both are character 8.
std::string make_snippet(std::string_view body, std::string_view folded_body, std::size_t p_byte_folded) {
  // Positions are in characters: one folded character per body character.
  std::size_t p = utf8_length(folded_body.substr(0, p_byte_folded));
  std::size_t from = p > 80 ? p - 80 : 0;
  std::size_t start = byte_of_char(body, 0, from);
  // The window runs from 80 characters before the match to 160 after its start: p = 200 covers
  // characters 120 to 360, p = 30 covers 0 to 190.
  std::size_t end = byte_of_char(body, start, p + 160 - from);
  std::string out;
  if (p > 80) out += "\xE2\x80\xA6";
  bool first = true;
  for (std::string_view piece : split_whitespace(body.substr(start, end - start))) {
    if (!first) out += ' ';
    out.append(piece);
    first = false;
  }
  if (end < body.size()) out += "\xE2\x80\xA6";
  return out;
}

std::string join_tags(const std::vector<std::string>& tags) {
  std::string out;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i) out += ' ';
    out += tags[i];
  }
  return out;
}

}  // namespace

std::optional<SearchHit> search_note(const Note& note, const std::vector<std::string>& words) {
  if (words.empty()) return std::nullopt;
  std::string title = fold_text(note.title);
  std::string tags = fold_text(join_tags(note.tags));
  std::string_view body = split_front_matter(note.content).body;
  std::string folded = fold_text(body);
  std::uint64_t score = 0;
  std::size_t p = std::string::npos;
  // Every word must score somewhere, or the whole note is dropped. A word in the title, in the
  // tags and seven times in the body earns 10 + 5 + 5 = 20, as the count stops at 5.
  for (const auto& w : words) {
    std::uint64_t points = 0;
    if (title.find(w) != std::string::npos) points += 10;
    if (tags.find(w) != std::string::npos) points += 5;
    std::size_t first = std::string::npos;
    points += count_occurrences(folded, w, 5, &first);
    if (points == 0) return std::nullopt;
    // The snippet is built around the earliest body match of any word; with matches only in title
    // or tags it shows the start of the body.
    if (first != std::string::npos) p = std::min(p, first);
    score += points;
  }
  SearchHit hit;
  hit.path = note.path;
  hit.title = note.title;
  hit.snippet = make_snippet(body, folded, p == std::string::npos ? 0 : p);
  hit.score = score;
  return hit;
}

// At equal scores, project notes come before the others, and then the path decides.
bool compare_search_hits(const SearchHit& a, const SearchHit& b) {
  if (a.score != b.score) return a.score > b.score;
  bool pa = project_of_path(a.path).has_value(), pb = project_of_path(b.path).has_value();
  if (pa != pb) return pa;
  return a.path < b.path;
}

void sort_search_hits(std::vector<SearchHit>& hits) { std::stable_sort(hits.begin(), hits.end(), compare_search_hits); }

std::vector<SearchHit> search_notes(const std::vector<Note>& notes, const std::vector<std::string>& words,
                                    bool scoped, const std::optional<std::string>& project, std::size_t limit) {
  std::vector<SearchHit> hits;
  if (words.empty()) return hits;
  // One slot per note: the threads write to separate elements, and hits are gathered in note order
  // whichever thread ends first.
  std::vector<std::optional<SearchHit>> each(notes.size());
  parallel_for(notes.size(), [&](std::size_t i) {
    const Note& note = notes[i];
    // Notes without a project pass every scope. A scoped search with no project given keeps only
    // those.
    if (scoped && note.project && (!project || *note.project != *project)) return;
    each[i] = search_note(note, words);
  });
  for (auto& hit : each)
    if (hit) hits.push_back(std::move(*hit));
  sort_search_hits(hits);
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

ojson search_hit_record(const SearchHit& hit) {
  ojson o = ojson::object();
  o["path"] = hit.path;
  o["title"] = hit.title;
  o["snippet"] = hit.snippet;
  o["score"] = hit.score;
  return o;
}

}  // namespace velto
