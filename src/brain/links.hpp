#pragma once
// [[links]] in note bodies and how a note reference finds its note.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

// One link of a body: the trimmed target and its byte range [start, end).
struct WikiLink {
  std::string target;
  std::size_t start = 0;
  std::size_t end = 0;
};

std::vector<WikiLink> extract_links(std::string_view body);

// The note paths a reference may name, indexed once for many lookups. The
// lower-cased keys live back to back in one buffer and the tables hold
// offsets into it, so building the index costs a few allocations, not one
// per key.
class LinkIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  explicit LinkIndex(std::vector<std::string> paths);
  const std::vector<std::string>& paths() const { return paths_; }
  // The path `ref` names from the note at `referring`, or none.
  std::optional<std::string> resolve(std::string_view ref, std::string_view referring) const;
  // The same as an index into paths(), or npos.
  std::size_t find(std::string_view ref, std::string_view referring) const;

 private:
  // Open addressing from a key in `keys_` to a number; the first key put in
  // stays. A slot holds the key's hash, place and value, so a lookup reads
  // the slot and then the key.
  struct Table {
    struct Slot {
      std::uint32_t hash = 0;
      std::uint32_t offset = 0;
      std::uint32_t size = 0;
      std::uint32_t value = kFree;
    };
    static constexpr std::uint32_t kFree = 0xFFFFFFFF;
    std::vector<Slot> slots;
    std::size_t mask = 0;
  };
  static void reserve(Table& t, std::size_t n);
  // The value held for `key`, putting `value` first when there is none.
  std::uint32_t put(Table& t, std::uint32_t offset, std::uint32_t size, std::uint32_t value);
  const Table::Slot* get(const Table& t, std::string_view key) const;
  std::string_view key_at(std::uint32_t offset, std::uint32_t size) const { return std::string_view(keys_).substr(offset, size); }

  std::vector<std::string> paths_;
  std::string keys_;
  Table by_key_;     // path without ".md", lower-cased
  Table by_suffix_;  // every "/"-suffix of that key
  Table by_stem_;    // lower-cased stem, to its group in stem_paths_
  std::vector<std::uint32_t> stem_start_;  // group g is stem_paths_[stem_start_[g], stem_start_[g + 1])
  std::vector<std::uint32_t> stem_paths_;  // path indexes, in order within each group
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
