/*
 * Moves a note within the vault and then updates the links in the notes that named it. rename_note
 * loads the notes and indexes their paths before the move, because the links still name the old
 * path. After the move it passes each note through rewrite_links and writes back only those whose
 * text changed.
 */
#include "brain/note_rename.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "brain/front_matter.hpp"
#include "brain/links.hpp"
#include "brain/vault.hpp"
#include "brain/vault_files.hpp"

namespace velto {

namespace fs = std::filesystem;

std::string rewrite_links(std::string_view content, const std::string& referring, const std::string& from,
                          const std::string& to, const LinkIndex& index) {
  std::string text(content);
  std::string_view body = split_front_matter(content).body;
  // The body is the tail of the content, so the difference in size is where it starts; link ranges
  // count from there.
  std::size_t offset = content.size() - body.size();
  std::vector<WikiLink> links = extract_links(body);
  std::string_view to_view(to);
  std::string with_folder(to_view);
  while (with_folder.size() >= 3 && with_folder.compare(with_folder.size() - 3, 3, ".md") == 0)
    with_folder.resize(with_folder.size() - 3);
  std::string bare(path_stem(to));
  // Going from the last link to the first keeps the ranges still to be used valid when a
  // replacement changes the text's length.
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    auto target = index.resolve(it->target, referring);
    if (!target || *target != from) continue;
    // A link keeps its style: when "A/vieja.md" becomes "B/nueva.md", "[[A/vieja]]" turns into
    // "[[B/nueva]]" and "[[vieja]]" into "[[nueva]]". Aliases and headings lie outside the range
    // and stay.
    const std::string& replacement = it->target.find('/') != std::string::npos ? with_folder : bare;
    text.replace(offset + it->start, it->end - it->start, replacement);
  }
  return text;
}

Status rename_note(const fs::path& root, std::string_view from_text, std::string_view to_text) {
  if (auto st = check_vault_root(root); !st) return st;
  auto from = validate_note_path(from_text);
  if (!from) return make_error(from.error());
  auto to = validate_note_path(to_text);
  if (!to) return make_error(to.error());
  const std::string taken = "Ya existe una nota en " + *to + ".";
  std::error_code ec;
  if (fs::exists(root / *to, ec) || *from == *to) return make_error(taken);

  LoadedVault vault = load_vault_full(root, LoadOptions{false, false});
  std::vector<std::string> paths;
  for (const Note& n : vault.notes) paths.push_back(n.path);
  LinkIndex index(paths);

  std::string from_name, to_name;
  auto to_dir = open_parent(root, *to, true, &to_name);
  if (!to_dir.ok()) return make_error(system_error_text(to_dir.err));
  auto from_dir = open_parent(root, *from, false, &from_name);
  if (!from_dir.ok()) return make_error(system_error_text(from_dir.err));
  int err = rename_no_replace(from_dir.value.get(), from_name, to_dir.value.get(), to_name);
  // The target may have appeared since the check above, so the rename itself has the last word.
  if (err == EEXIST) return make_error(taken);
  if (err) return make_error(system_error_text(err));

  for (const Note& note : vault.notes) {
    // The moved note is still looked up from its old path, as the index knows only the old paths;
    // its text is written to the new one below. An error in this loop returns with the move and
    // the earlier rewrites already done.
    std::string text = rewrite_links(note.content, note.path, *from, *to, index);
    if (text == note.content) continue;
    const std::string& target = note.path == *from ? *to : note.path;
    std::string name;
    auto dir = open_parent(root, target, false, &name);
    if (!dir.ok()) return make_error(system_error_text(dir.err));
    if (int e = write_file_atomic(dir.value.get(), name, text, Replace::allow)) return make_error(system_error_text(e));
  }
  return {};
}

}  // namespace velto
