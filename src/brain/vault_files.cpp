/*
 * Opens, reads and writes files beneath a root folder through folder descriptors, walking a path
 * one part at a time and refusing links below the root. open_parent turns a relative path into an
 * open folder and a last name; the readers and write_file_atomic work on such a pair. Failures
 * come back as errno values, with 0 for success.
 */
#include "brain/vault_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <random>

namespace velto {

// Empty parts are dropped, so "a//b/" gives "a" and "b", and "/" gives none.
std::vector<std::string> path_parts(std::string_view rel) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= rel.size()) {
    std::size_t slash = rel.find('/', start);
    if (slash == std::string_view::npos) slash = rel.size();
    if (slash > start) parts.emplace_back(rel.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

FileResult<Fd> open_root(const std::filesystem::path& root, bool create) {
  if (create) {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    // An error whose value is 0 would read as success, hence EIO.
    if (ec) return {Fd(), ec.value() ? ec.value() : EIO};
  }
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {Fd(), errno};
  return {Fd(fd), 0};
}

FileResult<Fd> open_folders(int dir, const std::vector<std::string>& parts, bool create) {
  // Works on a copy, so the caller keeps its own descriptor, and an empty list of parts still
  // yields a separate one.
  Fd current(::dup(dir));
  if (!current) return {Fd(), errno};
  for (const auto& part : parts) {
    int fd = ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      // EEXIST is no failure here: another process may have made the folder since the first try.
      // The second open decides whether it really is a folder.
      if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return {Fd(), errno};
      fd = ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      // A link in the way reads as "not a folder" on some systems; report it as a link.
      int err = errno;
      struct stat st;
      if (err == ENOTDIR && ::fstatat(current.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        err = ELOOP;
      return {Fd(), err};
    }
    current = Fd(fd);
  }
  return {std::move(current), 0};
}

// For "a/b/c.md" this opens root/a/b and puts "c.md" in name; the last part is not touched, so it
// need not exist. A path with no parts fails before the root is opened or made.
FileResult<Fd> open_parent(const std::filesystem::path& root, std::string_view rel, bool create, std::string* name) {
  std::vector<std::string> parts = path_parts(rel);
  if (parts.empty()) return {Fd(), EINVAL};
  if (name) *name = parts.back();
  parts.pop_back();
  auto r = open_root(root, create);
  if (!r.ok()) return r;
  return open_folders(r.value.get(), parts, create);
}

namespace {

// Opens a regular file `name` in `dir` (not a link) and tells its size.
FileResult<Fd> open_regular_at(int dir, const std::string& name, std::size_t* size) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before the type check could refuse
  // it. fstat then asks the descriptor, so type and size belong to the very file opened.
  int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {Fd(), errno};
  Fd file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return {Fd(), errno};
  if (S_ISDIR(st.st_mode)) return {Fd(), EISDIR};
  if (!S_ISREG(st.st_mode)) return {Fd(), EINVAL};
  *size = static_cast<std::size_t>(st.st_size);
  return {std::move(file), 0};
}

}  // namespace

FileResult<std::string> read_file_at(int dir, const std::string& name) {
  std::size_t size = 0;
  auto file = open_regular_at(dir, name, &size);
  if (!file.ok()) return {{}, file.err};
  int fd = file.value.get();
  std::string out;
  out.resize(size);
  std::size_t got = 0;
  while (true) {
    // The size is only a first guess, and reading goes on until read returns 0. A full buffer must
    // grow first, since a read of zero bytes also returns 0 and would pass for the end. A 100-byte
    // file grows the buffer to 4196, which is then cut back to 100.
    if (got == out.size()) out.resize(out.size() + 4096);
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {{}, errno};
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return {std::move(out), 0};
}

FileResult<std::string> read_vault_file(const std::filesystem::path& root, std::string_view rel) {
  std::string name;
  auto dir = open_parent(root, rel, false, &name);
  if (!dir.ok()) return {{}, dir.err};
  return read_file_at(dir.value.get(), name);
}

FileResult<FileHead> read_vault_file_head(const std::filesystem::path& root, std::string_view rel, std::size_t max) {
  std::string name;
  auto dir = open_parent(root, rel, false, &name);
  if (!dir.ok()) return {{}, dir.err};
  std::size_t size = 0;
  auto file = open_regular_at(dir.value.get(), name, &size);
  if (!file.ok()) return {{}, file.err};
  int fd = file.value.get();
  FileHead head;
  head.text.resize(std::min(max, size));
  std::size_t got = 0;
  while (got < head.text.size()) {
    ssize_t n = ::read(fd, head.text.data() + got, head.text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {{}, errno};
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.text.resize(got);
  // A file that grew or shrank since fstat: its size is what the read found where it could tell.
  head.size = got < max ? got : std::max<std::uint64_t>(size, got);
  return {std::move(head), 0};
}

namespace {

// The leading dot makes walk_folder skip a leftover. The process id and counter keep live writers
// apart, and the random number makes a clash with an older leftover unlikely.
std::string temp_name(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937 rng(std::random_device{}());
  return "." + name.substr(0, 64) + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(rng());
}

int write_all_fd(int fd, std::string_view data) {
  while (!data.empty()) {
    // write may take only part of the data, so the loop goes on with the rest.
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

int rename_no_replace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  // Only these two errors lead to the fallback; others, such as EEXIST, go straight back to the
  // caller.
  if (err != EINVAL && err != ENOSYS) return err;
  // File systems without the flag: a hard link refuses an existing name too.
  if (::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) != 0) return errno;
  if (::unlinkat(from_dir, from.c_str(), 0) != 0) return errno;
  return 0;
}

// The content goes to a temporary file that is then renamed to name, so whoever opens name finds
// the old text or the new, not a half-written one. tmp_dir must be on the same file system as dir,
// because a rename cannot cross from one to another.
int write_file_atomic(int dir, const std::string& name, std::string_view content, Replace replace, int tmp_dir) {
  if (tmp_dir < 0) tmp_dir = dir;
  struct stat st;
  bool exists = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists) {
    // This early answer spares a useless write; rename_no_replace checks again at the end, as the
    // name may appear meanwhile.
    if (replace == Replace::never) return EEXIST;
    if (S_ISLNK(st.st_mode)) return ELOOP;
    if (S_ISDIR(st.st_mode)) return EISDIR;
  }
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = temp_name(name);
    fd = ::openat(tmp_dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  Fd file(fd);
  int err = write_all_fd(fd, content);
  // The new file takes over the old one's permissions before it gets the name: a note with mode
  // 0600 stays 0600.
  if (!err && exists && S_ISREG(st.st_mode) && ::fchmod(fd, st.st_mode & 07777) != 0) err = errno;
  if (!err) {
    if (replace == Replace::never) {
      err = rename_no_replace(tmp_dir, tmp, dir, name);
    } else if (::renameat(tmp_dir, tmp.c_str(), dir, name.c_str()) != 0) {
      err = errno;
    }
  }
  if (err) ::unlinkat(tmp_dir, tmp.c_str(), 0);
  return err;
}

}  // namespace velto
