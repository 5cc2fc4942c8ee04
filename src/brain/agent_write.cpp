/*
 * Turns an agent's reference, either a path or a bare title, into one note path, then creates or
 * updates that note and records the change. A reference with a slash is checked against the chat's
 * scope; a bare title is looked up only among the notes in scope, and otherwise names a new note
 * in the project's folder or in Global. The vault is loaded, compared, saved and recorded under
 * one history lock, so that order has to stay.
 */
#include "brain/agent_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "brain/front_matter.hpp"
#include "brain/history.hpp"
#include "brain/links.hpp"
#include "brain/vault.hpp"
#include "brain/vault_files.hpp"
#include "core/text.hpp"

namespace velto {

namespace fs = std::filesystem;

std::string file_name_from_title(std::string_view title) {
  std::string replaced;
  replaced.reserve(title.size());
  for (char c : title) {
    switch (c) {
      case '"': case '#': case '*': case '/': case ':': case '<': case '>': case '?': case '[': case '\\':
      case ']': case '^': case '|':
        replaced += ' ';
        break;
      default:
        replaced += c;
    }
  }
  std::string joined;
  for (std::string_view piece : split_whitespace(replaced)) {
    if (!joined.empty()) joined += ' ';
    joined.append(piece);
  }
  std::size_t dots = 0;
  while (dots < joined.size() && joined[dots] == '.') ++dots;
  // Trimmed again because dropping the dots can expose a space, as in ". a".
  std::string name(trim(std::string_view(joined).substr(dots)));
  name = std::string(utf8_prefix_chars(name, kMaxNoteNameChars));
  if (name.empty()) name = "Nota";
  return name;
}

namespace {

// A path that belongs to no project is in scope for every chat, a project's path only for a chat
// of that same project.
bool in_scope(std::string_view path, const std::optional<std::string>& project) {
  auto p = project_of_path(path);
  return !p || (project && *p == *project);
}

std::string scope_refusal(const std::optional<std::string>& project) {
  if (!project) return "Solo puedes escribir en Global/.";
  return "Solo puedes escribir en Global/ o en Proyectos/" + *project + "/.";
}

// Whether anything (a file that failed to load, a link, a folder) lies at root/path.
bool entry_exists(const fs::path& root, const std::string& path) {
  std::string name;
  auto dir = open_parent(root, path, false, &name);
  // Only a missing parent folder shows that nothing is there. Any other failure counts as an
  // entry, so write_note refuses to create over it.
  if (!dir.ok()) return dir.err != ENOENT;
  struct stat st;
  return ::fstatat(dir.value.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

Result<std::string> write_note(const fs::path& root, const std::optional<std::string>& project,
                               std::string_view reference, std::string_view content, std::string_view reason,
                               std::string_view origin, const Clock& clock) {
  if (auto st = ensure_vault_folders(root); !st) return make_error(st.error());
  // Taken before the load and held until return, so the notes compared below are the ones the save
  // and the history entry refer to.
  HistoryLock lock(root);
  std::vector<Note> notes = load_vault(root);
  std::vector<std::string> scope;
  for (const Note& n : notes)
    if (in_scope(n.path, project)) scope.push_back(n.path);

  std::string ref(trim(reference));
  std::string path;
  if (ref.find('/') != std::string::npos) {
    // The extension may be left out: "Global/x" becomes "Global/x.md".
    if (!(ref.size() >= 3 && ref.substr(ref.size() - 3) == ".md")) ref += ".md";
    auto valid = validate_note_path(ref);
    if (!valid) return make_error(valid.error());
    path = *valid;
    auto p = project_of_path(path);
    // Outside the projects, a new note may only go under Global/; elsewhere the path must name a
    // note that already loaded. A project's path must match the chat's own project.
    bool allowed = (!p && path.rfind("Global/", 0) == 0) ||
                   (!p && std::find(scope.begin(), scope.end(), path) != scope.end()) ||
                   (p && project && *p == *project);
    if (!allowed) return make_error(scope_refusal(project));
  } else {
    auto found = resolve_note_ref(ref, "", scope);
    if (found) {
      path = *found;
    } else {
      std::string folder = project ? "Proyectos/" + *project : "Global";
      auto valid = validate_note_path(folder + "/" + file_name_from_title(ref) + ".md");
      if (!valid) return make_error(valid.error());
      path = *valid;
    }
  }

  const Note* existing = nullptr;
  for (const Note& n : notes)
    if (n.path == path) existing = &n;

  Change change;
  change.path = path;
  change.reason = std::string(reason);
  change.origin = std::string(origin);
  std::string verb;
  if (existing) {
    // Identical content ends here, before any save, so the history gets no entry for a write that
    // changes nothing.
    if (existing->content == content) return path + " already says that.";
    change.before = existing->content;
    change.after = std::string(content);
    verb = "Updated";
    if (auto st = save_note(root, path, change.after); !st) return make_error(st.error());
  } else {
    // A file that is there but did not load (not UTF-8, a link, …) is not a
    // new note: never replace it.
    if (entry_exists(root, path))
      return make_error("No se pudo guardar " + path + ": " + system_error_text(EEXIST));
    // Only a new note gets the agent mark; an update stores the content as given. The size is
    // checked after marking because the marked text is what reaches the disk.
    change.after = mark_agent_front_matter(content, origin);
    verb = "Created";
    if (change.after.size() > kMaxNoteBytes) return make_error("La nota es demasiado grande.");
    std::string name;
    auto dir = open_parent(root, path, true, &name);
    if (!dir.ok()) return make_error(system_error_text(dir.err));
    int err = write_file_atomic(dir.value.get(), name, change.after, Replace::never);
    if (err) return make_error("No se pudo guardar " + path + ": " + system_error_text(err));
  }

  // Recorded only once the save has succeeded, so a failed write leaves no history entry.
  if (auto st = record_change(root, change, clock.now_ms()); !st) return make_error(st.error());
  prune_history(root);
  return verb + " " + path + ".";
}

}  // namespace velto
