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
  return path.substr(0, prefix.size()) == prefix && path.find('/', prefix.size()) != std::string_view::npos;
}

// Smallest first: other folder, project note, path length, path bytes.
auto candidate_key(std::string_view path, std::string_view referring) {
  return std::make_tuple(path_folder(path) != path_folder(referring), is_project_path(path), path.size(), path);
}

}  // namespace

std::string_view path_stem(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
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
    if (lead.substr(0, 3) == "```" || lead.substr(0, 3) == "~~~") {
      fence = !fence;
    } else if (!fence) {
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
          if (close == std::string_view::npos) {
            ++i;
            continue;
          }
          std::string_view inner = line.substr(i + 2, close - (i + 2));
          std::size_t cut = inner.find_first_of("|#");
          std::string_view ref = cut == std::string_view::npos ? inner : inner.substr(0, cut);
          std::string_view after_lead = trim_start(ref);
          std::string_view target = trim_end(after_lead);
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

LinkIndex::LinkIndex(std::vector<std::string> paths) : paths_(std::move(paths)) {
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    std::string key = to_lower(strip_md_all(paths_[i]));
    by_key_.emplace(key, i);  // keeps the first in order
    for (std::size_t s = key.find('/'); s != std::string::npos; s = key.find('/', s + 1))
      by_suffix_.emplace(key.substr(s + 1), i);
    by_stem_[to_lower(path_stem(paths_[i]))].push_back(i);
  }
}

std::optional<std::string> LinkIndex::resolve(std::string_view ref, std::string_view referring) const {
  std::string key = link_ref_key(ref);
  if (key.find('/') != std::string::npos) {
    // The exact path wins over a longer path that merely ends with it.
    auto exact = by_key_.find(key);
    if (exact != by_key_.end()) return paths_[exact->second];
    auto suffix = by_suffix_.find(key);
    if (suffix != by_suffix_.end()) return paths_[suffix->second];
    return std::nullopt;
  }
  auto it = by_stem_.find(key);
  if (it == by_stem_.end()) return std::nullopt;
  const std::string* best = nullptr;
  for (std::size_t i : it->second) {
    const std::string& p = paths_[i];
    if (!best || candidate_key(p, referring) < candidate_key(*best, referring)) best = &p;
  }
  return *best;
}

std::optional<std::string> resolve_note_ref(std::string_view ref, std::string_view referring,
                                            const std::vector<std::string>& paths) {
  return LinkIndex(paths).resolve(ref, referring);
}

}  // namespace velto
