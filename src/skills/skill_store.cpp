/*
 * Lists, reads, hashes and deletes skills, which come from the embedded built-in table or from
 * folders under a store path. A built-in id wins over a store folder of the same name: the catalog
 * skips that folder, skill_files reads the embedded copy and skill_delete refuses. skill_files
 * turns both sources into one path-sorted list, and skill_version hashes a list in the order
 * given, so the same files must be sorted the same way to give the same version. Nothing is
 * cached, so a change on disk shows on the next call.
 */
#include "skills/skill_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/system_error.hpp"
#include "core/text.hpp"
#include "skills/builtin_skills.hpp"
#include "skills/skill_name.hpp"

namespace velto {

namespace fs = std::filesystem;

Result<fs::path> skills_dir(AppHost& host) {
  auto data = host.data_folder();
  if (!data) return make_error(data.error());
  return data.value() / "skills";
}

Result<std::string> read_file_bytes(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return make_error(system_error_text(errno));
  std::string out;
  char buf[65536];
  // read may return fewer bytes than asked for, so the loop runs until it returns 0 and needs no
  // file size beforehand.
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may overwrite errno, so the value from read is kept first.
      int e = errno;
      ::close(fd);
      return make_error(system_error_text(e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// Byte order does not depend on the locale: "Z.md" (0x5A) comes before "a.md" (0x61) on every
// machine, which keeps the order behind skill_version stable.
template <class T>
static void sort_first(std::vector<T>& list, std::string T::*field) {
  std::stable_sort(list.begin(), list.end(), [field](const T& a, const T& b) {
    // std::string compares as unsigned bytes through char_traits<char>::compare (memcmp).
    return (a.*field).compare(b.*field) < 0;
  });
}

void sort_by_first_string(std::vector<SkillInfo>& list) { sort_first(list, &SkillInfo::id); }
void sort_by_first_string(std::vector<SkillFile>& list) { sort_first(list, &SkillFile::path); }

std::vector<SkillInfo> skills_catalog(const fs::path& store) {
  std::vector<SkillInfo> out;
  for (const auto& root : builtin_skills()) {
    if (!root.folder || !is_valid_utf8(root.path)) continue;
    const EmbeddedEntry* md = find_embedded_entry(builtin_skills(), root.path + "/SKILL.md");
    if (!md || md->folder) continue;
    if (auto info = parse_skill_front_matter(root.path, md->bytes, true)) out.push_back(std::move(*info));
  }
  std::vector<SkillInfo> stored;
  std::error_code ec;
  fs::directory_iterator it(store, ec), end;
  // A store that cannot be opened, such as one not created yet, adds nothing; the built-ins are
  // still returned.
  if (!ec) {
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      std::string name = it->path().filename().native();
      if (!is_valid_utf8(name) || !is_valid_skill_id(name) || builtin_skill(name)) continue;
      auto content = read_file_bytes(store / name / "SKILL.md");
      if (!content) continue;
      if (auto info = parse_skill_front_matter(name, content.value(), false)) stored.push_back(std::move(*info));
    }
  }
  sort_by_first_string(stored);
  out.insert(out.end(), stored.begin(), stored.end());
  return out;
}

Status skill_delete(const fs::path& store, std::string_view id) {
  if (!is_valid_skill_id(id) || builtin_skill(id)) return make_error("Esa skill no se puede borrar.");
  fs::path dir = store / std::string(id);
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link is removed as a link and its target stays.
  // Absence is tested apart because remove_all counts a missing path as success.
  auto st = fs::symlink_status(dir, ec);
  if (ec) return make_error(ec.message());
  if (!fs::exists(st)) return make_error(system_error_text(ENOENT));
  fs::remove_all(dir, ec);
  if (ec) return make_error(ec.message());
  return {};
}

// Stands in for mode bits on embedded files: "run.sh" is executable, "run.sh.txt" is not.
static bool is_executable_path(std::string_view p) {
  auto ends = [&](std::string_view s) { return p.size() >= s.size() && p.substr(p.size() - s.size()) == s; };
  return ends(".py") || ends(".sh");
}

Status collect_disk_files(const fs::path& skill_folder, const fs::path& current, std::vector<SkillFile>& out) {
  std::error_code ec;
  fs::directory_iterator it(current, ec), end;
  if (ec) return make_error(ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return make_error(ec.message());
    // Not following links also keeps the recursion out of link cycles.
    auto st = it->symlink_status(ec);
    if (ec) return make_error(ec.message());
    const fs::path& p = it->path();
    if (fs::is_regular_file(st)) {
      // Matched by file name at any depth. If the marker were listed, writing it would change the
      // skill's own version.
      if (p.filename() == kVersionMarker) continue;
      auto content = read_file_bytes(p);
      if (!content) return make_error(content.error());
      SkillFile f;
      // Relative to the top folder, not to `current`: scripts/run.sh keeps its "scripts/" when
      // found in the recursive call.
      f.path = p.lexically_relative(skill_folder).generic_string();
      f.content = std::move(content).value();
      f.executable = (st.permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) !=
                     fs::perms::none;
      out.push_back(std::move(f));
    } else if (fs::is_directory(st)) {
      Status s = collect_disk_files(skill_folder, p, out);
      if (!s) return s;
    }
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops and the error
  // is picked up here.
  if (ec) return make_error(ec.message());
  return {};
}

Result<std::vector<SkillFile>> skill_files(const fs::path& store, std::string_view id) {
  if (!is_valid_skill_id(id)) return make_error("nombre de skill no válido: «" + std::string(id) + "»");
  std::vector<SkillFile> files;
  if (const EmbeddedEntry* folder = builtin_skill(id)) {
    std::vector<const EmbeddedEntry*> entries;
    collect_embedded_files(*folder, entries);
    for (const EmbeddedEntry* e : entries) {
      SkillFile f;
      // The extra 1 drops the slash: with folder "demo", "demo/SKILL.md" becomes "SKILL.md".
      f.path = e->path.substr(folder->path.size() + 1);
      f.content = std::string(e->bytes);
      f.executable = is_executable_path(f.path);
      files.push_back(std::move(f));
    }
  } else {
    fs::path dir = store / std::string(id);
    std::error_code ec;
    // The error code is not read, because a failed status is not a regular file either and gives
    // the same answer.
    if (!fs::is_regular_file(fs::status(dir / "SKILL.md", ec)))
      return make_error("Velto no tiene la skill «" + std::string(id) + "».");
    Status s = collect_disk_files(dir, dir, files);
    if (!s) return make_error(s.error());
  }
  sort_by_first_string(files);
  return files;
}

std::string skill_version(const std::vector<SkillFile>& files) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto feed = [&h](std::string_view bytes) {
    // Bytes must be unsigned: a negative char would be sign-extended and flip the upper bits of h
    // as well. The product wraps modulo 2^64.
    for (unsigned char b : bytes) {
      h ^= b;
      h *= 0x100000001b3ull;
    }
  };
  for (const auto& f : files) {
    feed(f.path);
    // The zero byte keeps path "a" with content "bc" apart from path "ab" with content "c". The
    // length is explicit because "\0" alone would make an empty view.
    feed(std::string_view("\0", 1));
    feed(f.content);
    feed(std::string_view("\0", 1));
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

}  // namespace velto
