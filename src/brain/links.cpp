/*
 * Finds [[links]] in a note's body and works out which note each one names. extract_links gives
 * targets with byte ranges, so a caller can replace them in place. LinkIndex lower-cases all paths
 * into one buffer, then fills three hash tables with offsets into it: whole keys, their
 * "/"-suffixes and stems. A reference with a "/" is looked up by key and then by suffix; a bare
 * name goes to its stem group, where candidate_key picks the note closest to the referring one.
 */
#include "brain/links.hpp"

#include <algorithm>
#include <tuple>

#include "brain/vault.hpp"
#include "core/text.hpp"

namespace velto {
namespace {

std::string_view strip_md_all(std::string_view s) {
  while (s.size() >= 3 && s.substr(s.size() - 3) == ".md") s.remove_suffix(3);
  return s;
}

// Whether project_of_path gives a project, without making its name.
bool is_project_path(std::string_view path) {
  constexpr std::string_view prefix = "Proyectos/";
  // A folder below the prefix is needed: "Proyectos/Casa/x.md" counts, "Proyectos/x.md" does not.
  return path.substr(0, prefix.size()) == prefix && path.find('/', prefix.size()) != std::string_view::npos;
}

// Smallest first: other folder, project note, path length, path bytes.
auto candidate_key(std::string_view path, std::string_view referring) {
  // False sorts before true, so a note in the referring note's folder wins even over a shorter
  // path: from "A/x.md", "A/nota.md" beats "nota.md". The tuple holds a view of `path` and must
  // not outlive it.
  return std::make_tuple(path_folder(path) != path_folder(referring), is_project_path(path), path.size(), path);
}

}  // namespace

std::string_view path_stem(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Removes one ".md" where strip_md_all removes them all: "a.md.md" has the stem "a.md" but the
  // key "a".
  if (name.size() >= 3 && name.substr(name.size() - 3) == ".md") name.remove_suffix(3);
  return name;
}

std::string_view path_folder(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string link_ref_key(std::string_view ref) { return to_lower(strip_md_all(trim(ref))); }

std::vector<WikiLink> extract_links(std::string_view body) {
  std::vector<WikiLink> links;
  bool fence = false;
  std::size_t line_start = 0;
  while (line_start < body.size()) {
    std::size_t nl = body.find('\n', line_start);
    std::size_t line_end = nl == std::string_view::npos ? body.size() : nl + 1;
    std::string_view line = body.substr(line_start, line_end - line_start);
    std::string_view lead = trim_start(line);
    // The fence state carries over from line to line, and a fence left open hides the links in the
    // rest of the body. The marker line itself is not searched.
    if (lead.substr(0, 3) == "```" || lead.substr(0, 3) == "~~~") {
      fence = !fence;
    } else if (!fence) {
      // Inline code starts afresh on each line; a backtick without a partner hides only the rest
      // of its own line.
      bool code = false;
      std::size_t i = 0;
      while (i < line.size()) {
        if (code) {
          std::size_t q = line.find('`', i);
          if (q == std::string_view::npos) break;
          code = false;
          i = q + 1;
          continue;
        }
        char c = line[i];
        if (c == '`') {
          code = true;
          ++i;
          continue;
        }
        if (c == '[' && i + 1 < line.size() && line[i + 1] == '[') {
          std::size_t close = line.find("]]", i + 2);
          // A link must close on its own line. Moving on by one character still lets later
          // backticks be seen.
          if (close == std::string_view::npos) {
            ++i;
            continue;
          }
          std::string_view inner = line.substr(i + 2, close - (i + 2));
          // The alias and heading are not part of the target. In "[[ Nota#Uso|ver ]]" at the start
          // of a body, `ref` is " Nota", and skipping its blank gives the range 3 to 7 for "Nota".
          std::size_t cut = inner.find_first_of("|#");
          std::string_view ref = cut == std::string_view::npos ? inner : inner.substr(0, cut);
          std::string_view after_lead = trim_start(ref);
          std::string_view target = trim_end(after_lead);
          // "[[#Uso]]" names no note and is left out.
          if (!target.empty()) {
            std::size_t start = line_start + i + 2 + (ref.size() - after_lead.size());
            links.push_back(WikiLink{std::string(target), start, start + target.size()});
          }
          i = close + 2;
          continue;
        }
        ++i;
      }
    }
    line_start = line_end;
  }
  return links;
}

namespace {

// Appends the lower-cased `s`; plain ASCII without making a string.
void append_lower(std::string& out, std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) {
      // Lower-casing other letters may change the number of bytes, so callers must measure what
      // was appended and not rely on the size of `s`.
      out += to_lower(s);
      return;
    }
  std::size_t at = out.size();
  out.append(s);
  for (std::size_t i = at; i < out.size(); ++i)
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] + 32);
}

}  // namespace

// Room for `n` keys at most half the slots full; the index never puts more.
void LinkIndex::reserve(Table& t, std::size_t n) {
  // The size stays a power of two so that `mask` can replace a division: n = 20 gives 64 slots and
  // mask 63. The free half guarantees that each probe ends at a free slot.
  std::size_t size = 16;
  while (size < 2 * n) size *= 2;
  t.slots.assign(size, Table::Slot{});
  t.mask = size - 1;
}

std::uint32_t LinkIndex::put(Table& t, std::uint32_t offset, std::uint32_t size, std::uint32_t value) {
  std::string_view key = key_at(offset, size);
  std::size_t hash = std::hash<std::string_view>{}(key);
  // The low bits choose the slot and the high bits form the tag, which spares most key
  // comparisons; equal tags still need the keys compared. The shift needs a size_t of 64 bits.
  auto tag = static_cast<std::uint32_t>(hash >> 32);
  std::size_t s = hash & t.mask;
  // Linear probing that wraps at the end of the table. kFree marks an empty slot, so it must never
  // be stored as a value.
  for (; t.slots[s].value != Table::kFree; s = (s + 1) & t.mask) {
    const Table::Slot& slot = t.slots[s];
    if (slot.hash == tag && key_at(slot.offset, slot.size) == key) return slot.value;
  }
  t.slots[s] = Table::Slot{tag, offset, size, value};
  return value;
}

const LinkIndex::Table::Slot* LinkIndex::get(const Table& t, std::string_view key) const {
  // A table without slots has no place to start probing.
  if (t.slots.empty()) return nullptr;
  std::size_t hash = std::hash<std::string_view>{}(key);
  auto tag = static_cast<std::uint32_t>(hash >> 32);
  for (std::size_t s = hash & t.mask; t.slots[s].value != Table::kFree; s = (s + 1) & t.mask) {
    const Table::Slot& slot = t.slots[s];
    if (slot.hash == tag && key_at(slot.offset, slot.size) == key) return &slot;
  }
  return nullptr;
}

LinkIndex::LinkIndex(std::vector<std::string> paths) : paths_(std::move(paths)) {
  const std::size_t n = paths_.size();
  // Each path's key, then its stem when that is not the key's last part
  // (a name ending in ".md.md"), back to back.
  std::vector<std::uint32_t> key_start(n), key_size(n), stem_start(n), stem_size(n);
  std::size_t bytes = 0;
  for (const std::string& p : paths_) bytes += p.size();
  keys_.reserve(bytes + 16);
  std::size_t suffixes = 0;
  for (std::size_t i = 0; i < n; ++i) {
    key_start[i] = static_cast<std::uint32_t>(keys_.size());
    append_lower(keys_, strip_md_all(paths_[i]));
    std::string_view key = std::string_view(keys_).substr(key_start[i]);
    key_size[i] = static_cast<std::uint32_t>(key.size());
    for (char c : key) suffixes += c == '/';
    // `key` is a view into keys_, and the next append may move that buffer, so all that is needed
    // from it is taken first.
    std::size_t slash = key.rfind('/');
    std::size_t last = slash == std::string_view::npos ? key.size() : key.size() - slash - 1;
    std::size_t after_key = keys_.size();
    append_lower(keys_, path_stem(paths_[i]));
    std::size_t stem = keys_.size() - after_key;
    // The stem is usually the end of the key, and its copy is then dropped: "A/Nota.md" keeps
    // "a/nota" with the stem starting at 2. For "A/Nota.md.md" the stem "nota.md" differs from
    // "nota" and stays behind the key.
    if (keys_.compare(after_key, stem, keys_, after_key - last, last) == 0) {
      keys_.resize(after_key);
      stem_start[i] = static_cast<std::uint32_t>(after_key - last);
    } else {
      stem_start[i] = static_cast<std::uint32_t>(after_key);
    }
    stem_size[i] = static_cast<std::uint32_t>(stem);
  }
  // The tables do not grow later, so each is sized for the largest number of keys it can get.
  reserve(by_key_, n);
  reserve(by_suffix_, suffixes);
  reserve(by_stem_, n);
  std::vector<std::uint32_t> group(n);
  std::vector<std::uint32_t> count;
  for (std::size_t i = 0; i < n; ++i) {
    auto index = static_cast<std::uint32_t>(i);
    std::uint32_t begin = key_start[i];
    std::uint32_t size = key_size[i];
    put(by_key_, begin, size, index);  // keeps the first in order
    std::string_view key = key_at(begin, size);
    // The key "a/b/nota" adds "b/nota" and "nota". When several paths share a suffix, the first
    // path in order keeps it.
    for (std::size_t s = key.find('/'); s != std::string_view::npos; s = key.find('/', s + 1))
      put(by_suffix_, static_cast<std::uint32_t>(begin + s + 1), static_cast<std::uint32_t>(size - s - 1), index);
    // The next free group number is offered as the value; getting it back means that the stem is
    // new and needs its own counter.
    group[i] = put(by_stem_, stem_start[i], stem_size[i], static_cast<std::uint32_t>(count.size()));
    if (group[i] == count.size()) count.push_back(0);
    ++count[group[i]];
  }
  stem_start_.assign(count.size() + 1, 0);
  // Running totals turn group sizes into start positions: counts 2 and 1 give 0, 2, 3. The extra
  // last element gives the final group its end.
  for (std::size_t g = 0; g < count.size(); ++g) stem_start_[g + 1] = stem_start_[g] + count[g];
  stem_paths_.resize(n);
  // One write position per group, moved on as paths are placed; going through the paths in order
  // keeps each group in order.
  std::vector<std::uint32_t> fill(stem_start_.begin(), stem_start_.end() - 1);
  for (std::size_t i = 0; i < n; ++i) stem_paths_[fill[group[i]]++] = static_cast<std::uint32_t>(i);
}

std::size_t LinkIndex::find(std::string_view ref, std::string_view referring) const {
  std::string key = link_ref_key(ref);
  // With a folder in the reference, the referring note plays no part in the choice.
  if (key.find('/') != std::string::npos) {
    // The exact path wins over a longer path that merely ends with it.
    if (const Table::Slot* exact = get(by_key_, key)) return exact->value;
    if (const Table::Slot* suffix = get(by_suffix_, key)) return suffix->value;
    return npos;
  }
  const Table::Slot* group = get(by_stem_, key);
  if (!group) return npos;
  std::size_t best = npos;
  for (std::uint32_t k = stem_start_[group->value]; k < stem_start_[group->value + 1]; ++k) {
    std::uint32_t i = stem_paths_[k];
    // Only a strictly smaller key replaces the best so far, so of two identical paths the earlier
    // one stays.
    if (best == npos || candidate_key(paths_[i], referring) < candidate_key(paths_[best], referring)) best = i;
  }
  return best;
}

std::optional<std::string> LinkIndex::resolve(std::string_view ref, std::string_view referring) const {
  std::size_t i = find(ref, referring);
  if (i == npos) return std::nullopt;
  return paths_[i];
}

std::optional<std::string> resolve_note_ref(std::string_view ref, std::string_view referring,
                                            const std::vector<std::string>& paths) {
  // Copies the paths and builds a whole index for one lookup; for many references, keep a
  // LinkIndex.
  return LinkIndex(paths).resolve(ref, referring);
}

}  // namespace velto
