#include "brain/vault.hpp"

#include <dirent.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>

#include "brain/front_matter.hpp"
#include "brain/links.hpp"
#include "brain/parallel.hpp"
#include "brain/vault_files.hpp"
#include "core/text.hpp"

namespace velto {

namespace fs = std::filesystem;

fs::path expand_home(const std::string& vault) {
  const char* home = std::getenv("HOME");
  if (vault.rfind("~/", 0) == 0 && home) return fs::path(home) / vault.substr(2);
  if (vault == "~") return home ? fs::path(home) : fs::path();
  return fs::path(vault);
}

Status check_vault_root(const fs::path& root) {
  if (!root.is_absolute()) return make_error("La carpeta del cerebro no es una ruta absoluta: " + root.string());
  return {};
}

Status ensure_vault_folders(const fs::path& root) {
  if (auto st = check_vault_root(root); !st) return st;
  for (const char* sub : {"Global", "Proyectos", ".velto/historial"}) {
    std::error_code ec;
    fs::create_directories(root / sub, ec);
    if (ec) return make_error("No se pudo crear el cerebro en " + root.string() + ": " + system_error_text(ec.value()));
  }
  return {};
}

namespace {

bool is_markdown_name(std::string_view name) {
  return name.size() >= 3 && name.substr(name.size() - 3) == ".md";
}

// Called with the open folder, the file's own name, its note path, and
// whether a name on the way was not UTF-8 (the path then names no file).
using NoteFileFn = std::function<void(int, const std::string&, const std::string&, bool)>;

// Walks `dir` (an open folder), calling `file` for every note file.
void walk_folder(int dir, const std::string& rel, bool lossy, const NoteFileFn& file) {
  int fd = ::dup(dir);
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  ::rewinddir(d);
  while (struct dirent* e = ::readdir(d)) {
    std::string raw = e->d_name;
    if (raw.empty() || raw[0] == '.') continue;
    bool valid = is_valid_utf8(raw);
    std::string name = valid ? raw : utf8_lossy(raw);
    std::string path = rel.empty() ? name : rel + "/" + name;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(::dirfd(d), raw.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
    }
    if (type == DT_REG) {
      if (is_markdown_name(name)) file(::dirfd(d), raw, path, lossy || !valid);
    } else if (type == DT_DIR) {
      int sub = ::openat(::dirfd(d), raw.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) continue;
      Fd owned(sub);
      walk_folder(sub, path, lossy || !valid, file);
    }
  }
  ::closedir(d);
}

std::vector<std::string> tags_of(const std::vector<FrontMatterEntry>& entries) {
  const FrontMatterEntry* e = find_entry(entries, "tags");
  if (!e) e = find_entry(entries, "tag");
  if (!e) e = find_entry(entries, "etiquetas");
  std::vector<std::string> tags;
  if (!e) return tags;
  for (const auto& v : e->values) {
    std::size_t i = 0;
    while (i < v.size() && v[i] == '#') ++i;
    tags.push_back(v.substr(i));
  }
  return tags;
}

std::string title_of(std::string_view path) { return std::string(path_stem(path)); }

// is_valid_utf8 with a fast pass over plain ASCII, eight bytes at a time.
bool is_utf8_text(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i == s.size() || is_valid_utf8(s.substr(i));
}

// Opens root/rel for reading without following any link on the way.
int open_note_file(int root, const std::string& rel) {
  struct open_how how {};
  how.flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  int fd = static_cast<int>(::syscall(SYS_openat2, root, rel.c_str(), &how, sizeof how));
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
  std::vector<std::string> parts = path_parts(rel);
  std::string name = parts.back();
  parts.pop_back();
  auto dir = open_folders(root, parts, false);
  if (!dir.ok()) return -1;
  return ::openat(dir.value.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

// Reads the note file at `rel` into `text`, and its change time into
// `modified` when given; false when it cannot be read or is not UTF-8.
bool read_note_text(int root, const std::string& rel, std::string& text, std::uint64_t* modified) {
  int fd = open_note_file(root, rel);
  if (fd < 0) return false;
  Fd file(fd);
  struct stat st;
  bool have_stat = ::fstat(fd, &st) == 0;
  if (have_stat && !S_ISREG(st.st_mode)) return false;
  // A read that fills the size fstat gave ends the file: no further read to
  // find its end (a note written meanwhile is read as it was at the fstat).
  const std::size_t expected = have_stat ? static_cast<std::size_t>(st.st_size) : 0;
  text.resize(have_stat ? expected + 1 : 4096);
  std::size_t got = 0;
  while (true) {
    if (got == text.size()) text.resize(text.size() * 2);
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (have_stat && got == expected) break;
  }
  text.resize(got);
  if (!is_utf8_text(text)) return false;
  if (modified && have_stat && st.st_mtim.tv_sec >= 0) {
    *modified = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                static_cast<std::uint64_t>(st.st_mtim.tv_nsec / 1000000);
  }
  return true;
}

// What the front matter says of a note: its tags and whether an agent wrote it.
struct NoteMarks {
  std::vector<std::string> tags;
  bool by_ai = false;
};

NoteMarks marks_of(const SplitNote& split) {
  std::vector<FrontMatterEntry> entries;
  if (split.front) entries = parse_front_matter(*split.front);
  NoteMarks marks;
  marks.tags = tags_of(entries);
  const FrontMatterEntry* autor = find_entry(entries, "autor");
  marks.by_ai = autor && !autor->values.empty() && autor->values[0] == "ia";
  return marks;
}

// Reads one note file; false when it cannot be read or is not UTF-8.
bool read_note(int root, Note& note, bool with_modified) {
  if (!read_note_text(root, note.path, note.content, with_modified ? &note.modified : nullptr)) return false;
  NoteMarks marks = marks_of(split_front_matter(note.content));
  note.tags = std::move(marks.tags);
  note.by_ai = marks.by_ai;
  note.title = title_of(note.path);
  note.project = project_of_path(note.path);
  return true;
}

// Appends `value` to `list` unless it is there already; `seen` takes over
// from the list's own scan once it is long.
template <class T>
void append_once(std::vector<T>& list, std::unordered_set<T>& seen, T value) {
  constexpr std::size_t kScan = 16;
  if (list.size() < kScan) {
    if (std::find(list.begin(), list.end(), value) != list.end()) return;
  } else {
    if (seen.empty()) seen.insert(list.begin(), list.end());
    if (!seen.insert(value).second) return;
  }
  list.push_back(std::move(value));
}

void resolve_links(Note& note, const LinkIndex& index) {
  std::unordered_set<std::string> seen_links, seen_unresolved;
  for (WikiLink& link : extract_links(split_front_matter(note.content).body)) {
    if (auto target = index.resolve(link.target, note.path))
      append_once(note.links, seen_links, std::move(*target));
    else
      append_once(note.unresolved, seen_unresolved, std::move(link.target));
  }
}

// The fields of a listing record, as views.
struct RecordFields {
  std::string_view path;
  std::string_view title;
  std::optional<std::string_view> project;
  const std::vector<std::string>& tags;
  bool by_ai = false;
  const std::vector<std::string_view>& links;
  const std::vector<std::string_view>& unresolved;
  std::uint64_t modified = 0;
};

template <class List>
void append_strings(std::string& out, const List& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    append_json_string(out, list[i]);
  }
  out += ']';
}

// Written by hand, keys in the listing's order: the generic writer took about
// as long as loading the vault.
void append_record(std::string& out, const RecordFields& f) {
  out += "{\"path\":";
  append_json_string(out, f.path);
  out += ",\"title\":";
  append_json_string(out, f.title);
  out += ",\"project\":";
  if (f.project)
    append_json_string(out, *f.project);
  else
    out += "null";
  out += ",\"tags\":";
  append_strings(out, f.tags);
  out += ",\"byAi\":";
  out += f.by_ai ? "true" : "false";
  out += ",\"links\":";
  append_strings(out, f.links);
  out += ",\"unresolved\":";
  append_strings(out, f.unresolved);
  out += ",\"modified\":";
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, f.modified).ptr;
  out.append(digits, end);
  out += '}';
}

std::optional<std::string_view> project_view(std::string_view path) {
  constexpr std::string_view prefix = "Proyectos/";
  if (path.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view rest = path.substr(prefix.size());
  std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return rest.substr(0, slash);
}

// What the listing needs of the vault besides each note's own file.
struct ListingContext {
  int root = -1;
  const LinkIndex& index;
  // For each path, the first path with the same text: two names made valid
  // the same way are one link.
  const std::vector<std::uint32_t>& first_same;
};

// Reads the note at `path` and appends its record to `out`, after a comma
// when `out` holds one already; nothing when the note cannot be read.
void append_listed_note(std::string& out, const ListingContext& c, const std::string& path, std::string& text) {
  std::uint64_t modified = 0;
  if (!read_note_text(c.root, path, text, &modified)) return;
  SplitNote split = split_front_matter(text);
  NoteMarks marks = marks_of(split);
  std::vector<WikiLink> found = extract_links(split.body);
  std::vector<std::uint32_t> targets;
  std::vector<std::string_view> unresolved;
  std::unordered_set<std::uint32_t> seen_targets;
  std::unordered_set<std::string_view> seen_unresolved;
  for (const WikiLink& link : found) {
    std::size_t target = c.index.find(link.target, path);
    if (target != LinkIndex::npos)
      append_once(targets, seen_targets, c.first_same[target]);
    else
      append_once(unresolved, seen_unresolved, std::string_view(link.target));
  }
  std::vector<std::string_view> links;
  links.reserve(targets.size());
  for (std::uint32_t t : targets) links.push_back(c.index.paths()[t]);
  if (!out.empty()) out += ',';
  append_record(out, RecordFields{path, path_stem(path), project_view(path), marks.tags, marks.by_ai, links, unresolved, modified});
}

}  // namespace

LoadedVault load_vault_full(const fs::path& root, LoadOptions options) {
  LoadedVault out;
  auto r = open_root(root, false);
  if (!r.ok()) return out;
  std::vector<Note> found;
  walk_folder(r.value.get(), "", false, [&](int, const std::string&, const std::string& rel, bool lossy) {
    out.all_paths.push_back(rel);
    if (lossy) return;  // a name that was not UTF-8 names no file
    Note note;
    note.path = rel;
    found.push_back(std::move(note));
  });
  std::sort(out.all_paths.begin(), out.all_paths.end());
  std::sort(found.begin(), found.end(), [](const Note& a, const Note& b) { return a.path < b.path; });
  // Every path is known before the first read, so each note's links are
  // resolved as soon as it is read, while its text is still in the cache.
  std::optional<LinkIndex> index;
  if (options.links) index.emplace(out.all_paths);
  std::vector<char> ok(found.size(), 0);
  const int root_fd = r.value.get();
  parallel_for(found.size(), [&](std::size_t i) {
    Note& note = found[i];
    ok[i] = read_note(root_fd, note, options.modified);
    if (!ok[i]) return;
    if (index) resolve_links(note, *index);
    if (!options.content) std::string().swap(note.content);
  });
  out.notes.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i)
    if (ok[i]) out.notes.push_back(std::move(found[i]));
  return out;
}

std::vector<Note> load_vault(const fs::path& root) { return load_vault_full(root).notes; }

std::optional<std::string> project_of_path(std::string_view path) {
  constexpr std::string_view prefix = "Proyectos/";
  if (path.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view rest = path.substr(prefix.size());
  std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return std::string(rest.substr(0, slash));
}

Result<std::string> validate_note_path(std::string_view text) {
  std::string norm(trim(text));
  std::replace(norm.begin(), norm.end(), '\\', '/');
  bool ok = !norm.empty() && norm[0] != '/' && norm.size() >= 3 && norm.substr(norm.size() - 3) == ".md" &&
            norm.find('\0') == std::string::npos;
  if (ok) {
    std::size_t start = 0;
    while (true) {
      std::size_t slash = norm.find('/', start);
      std::string_view part = std::string_view(norm).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      if (part.empty() || part[0] == '.') {
        ok = false;
        break;
      }
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
  }
  if (!ok) return make_error("Ruta de nota no válida: " + norm);
  return norm;
}

Status save_note(const fs::path& root, std::string_view path_text, std::string_view content) {
  if (auto st = check_vault_root(root); !st) return st;
  auto path = validate_note_path(path_text);
  if (!path) return make_error(path.error());
  if (content.size() > kMaxNoteBytes) return make_error("La nota es demasiado grande.");
  std::string name;
  auto dir = open_parent(root, *path, true, &name);
  if (!dir.ok()) return make_error(system_error_text(dir.err));
  int err = write_file_atomic(dir.value.get(), name, content, Replace::allow);
  if (err) return make_error("No se pudo guardar " + *path + ": " + system_error_text(err));
  return {};
}

Status delete_note(const fs::path& root, std::string_view path_text) {
  if (auto st = check_vault_root(root); !st) return st;
  auto path = validate_note_path(path_text);
  if (!path) return make_error(path.error());
  std::string name;
  auto dir = open_parent(root, *path, false, &name);
  int err = dir.err;
  if (!err && ::unlinkat(dir.value.get(), name.c_str(), 0) != 0) err = errno;
  if (err) return make_error("No se pudo borrar " + *path + ": " + system_error_text(err));
  return {};
}

std::string note_record(const Note& note) {
  std::vector<std::string_view> links(note.links.begin(), note.links.end());
  std::vector<std::string_view> unresolved(note.unresolved.begin(), note.unresolved.end());
  std::optional<std::string_view> project;
  if (note.project) project = *note.project;
  std::string out;
  out.reserve(128 + note.path.size() * 2);
  append_record(out, RecordFields{note.path, note.title, project, note.tags, note.by_ai, links, unresolved, note.modified});
  return out;
}

std::string vault_listing(const fs::path& root) {
  auto r = open_root(root, false);
  if (!r.ok()) return "[]";
  std::vector<std::pair<std::string, bool>> walked;  // path, and whether it names no file
  walk_folder(r.value.get(), "", false, [&](int, const std::string&, const std::string& rel, bool lossy) {
    walked.emplace_back(rel, lossy);
  });
  std::sort(walked.begin(), walked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> paths;
  std::vector<std::uint32_t> notes;
  paths.reserve(walked.size());
  notes.reserve(walked.size());
  for (auto& [path, lossy] : walked) {
    if (!lossy) notes.push_back(static_cast<std::uint32_t>(paths.size()));
    paths.push_back(std::move(path));
  }
  walked = {};
  const LinkIndex index(std::move(paths));
  const std::vector<std::string>& all = index.paths();
  std::vector<std::uint32_t> first_same(all.size());
  for (std::size_t i = 0; i < all.size(); ++i)
    first_same[i] = i && all[i] == all[i - 1] ? first_same[i - 1] : static_cast<std::uint32_t>(i);
  const ListingContext context{r.value.get(), index, first_same};
  // Runs of notes read and written by one thread, joined in order.
  constexpr std::size_t kRun = 16;
  std::vector<std::string> runs((notes.size() + kRun - 1) / kRun);
  parallel_for(runs.size(), [&](std::size_t k) {
    thread_local std::string text;
    std::string& out = runs[k];
    out.reserve(kRun * 512);
    for (std::size_t i = k * kRun; i < std::min(notes.size(), (k + 1) * kRun); ++i)
      append_listed_note(out, context, all[notes[i]], text);
  }, 16);
  std::size_t size = 2 + runs.size();
  for (const std::string& run : runs) size += run.size();
  std::string out;
  out.reserve(size);
  out += '[';
  for (const std::string& run : runs) {
    if (run.empty()) continue;
    if (out.size() > 1) out += ',';
    out += run;
  }
  out += ']';
  return out;
}

}  // namespace velto
