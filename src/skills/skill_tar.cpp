/*
 * Builds ustar archives from skill files and unpacks fetched archives into a folder. Going out,
 * each file becomes a 512-byte header, its bytes and zero padding. Coming in, unpack_skill_archive
 * pulls members from TarReader::next, which folds long-name and PAX headers into the member they
 * precede; it then checks kind, total size and path before write_member creates the file. Members
 * are written one at a time, so a rejection part way leaves the earlier files in the destination.
 * Member data are views into the archive, which must outlive them.
 */
#include "skills/skill_tar.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/process.hpp"
#include "core/system_error.hpp"
#include "core/text.hpp"

namespace velto {

namespace {

constexpr std::size_t kBlock = 512;

void put(std::string& h, std::size_t off, std::string_view s) { std::memcpy(&h[off], s.data(), s.size()); }

// Writes `digits` zero-padded octal digits and a NUL, so the field takes digits + 1 bytes: 0644
// with 7 digits gives "0000644" and NUL. The value must fit, since a longer number would lose its
// last digits.
void put_octal(std::string& h, std::size_t off, std::size_t digits, std::uint64_t value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llo", static_cast<int>(digits), static_cast<unsigned long long>(value));
  put(h, off, std::string_view(buf, digits));
  h[off + digits] = '\0';
}

// The sum is taken with the checksum field itself read as eight blanks. Call this last: a header
// byte changed afterwards makes the checksum wrong.
void finish_checksum(std::string& h) {
  std::memset(&h[148], ' ', 8);
  std::uint64_t sum = 0;
  for (unsigned char c : h) sum += c;
  put_octal(h, 148, 7, sum);
}

// Fills up to the next block boundary: 700 bytes grow to 1024, while 1024 stay as they are. It can
// measure the whole archive because each header starts on a boundary.
void pad(std::string& out) {
  std::size_t rem = out.size() % kBlock;
  if (rem) out.append(kBlock - rem, '\0');
}

std::string long_link_header(std::string_view path) {
  std::string h(kBlock, '\0');
  put(h, 0, "././@LongLink");
  put_octal(h, 100, 7, 0644);
  put_octal(h, 108, 7, 0);
  put_octal(h, 116, 7, 0);
  // The size counts the NUL that the caller appends after the path.
  put_octal(h, 124, 11, path.size() + 1);
  put_octal(h, 136, 11, 0);
  h[156] = 'L';
  // GNU's magic and version, "ustar", two blanks and NUL, differ from the POSIX "ustar" and NUL
  // used for the file's own header.
  put(h, 257, "ustar ");
  put(h, 263, " ");  // version " \0"
  finish_checksum(h);
  return h;
}

}  // namespace

Result<std::string> build_transfer_archive(const std::vector<SkillFile>& files) {
  std::string out;
  for (const auto& f : files) {
    if (f.path.empty()) return make_error("archivo sin nombre en la skill");
    // The largest size that 11 octal digits can hold, 8 GiB less one byte.
    if (f.content.size() > 077777777777ull) return make_error("archivo demasiado grande: " + f.path);
    std::string_view path = f.path;
    std::string_view name = path, prefix;
    bool long_name = false;
    if (path.size() > 100) {
      // The last slash at index 155 or lower keeps the prefix within its 155 bytes and makes the
      // name as short as it can be. A 90-byte folder, a slash and a 60-byte file name (151 in all)
      // split into prefix 90 and name 60. If the name part is still over 100 bytes or empty, the
      // long-name form is used.
      std::size_t slash = path.rfind('/', 155);
      if (slash == std::string_view::npos || path.size() - slash - 1 > 100 || slash + 1 == path.size()) {
        long_name = true;
      } else {
        prefix = path.substr(0, slash);
        name = path.substr(slash + 1);
      }
    }
    if (long_name) {
      // The long-name header, the full path and its padding must come directly before the file's
      // own header, whose name field then holds just a shortened copy.
      out += long_link_header(path);
      out.append(path);
      out.push_back('\0');
      pad(out);
      name = utf8_cut(path, 100);
      prefix = {};
    }
    std::string h(kBlock, '\0');
    put(h, 0, name);
    put_octal(h, 100, 7, f.executable ? 0755 : 0644);
    put_octal(h, 124, 11, f.content.size());
    put_octal(h, 136, 11, 0);
    // NUL is the old type flag for a regular file; next() accepts it like '0'.
    h[156] = '\0';
    // The explicit length keeps the NUL, which is part of the magic.
    put(h, 257, std::string_view("ustar\0", 6));
    put(h, 263, "00");
    put(h, 345, prefix);
    finish_checksum(h);
    out += h;
    out += f.content;
    pad(out);
  }
  out.append(2 * kBlock, '\0');
  return out;
}

namespace {

// A value that fills its field has no NUL, as with a name of exactly 100 bytes, and is then taken
// at full width.
std::string field(std::string_view h, std::size_t off, std::size_t len) {
  std::string_view f = h.substr(off, len);
  std::size_t nul = f.find('\0');
  return std::string(nul == std::string_view::npos ? f : f.substr(0, nul));
}

// Octal (blank or NUL terminated, leading blanks allowed) or GNU base-256.
std::optional<std::uint64_t> number(std::string_view h, std::size_t off, std::size_t len) {
  std::string_view f = h.substr(off, len);
  // A set top bit marks base-256: the bytes after 0x80 form a big-endian number. A size of 8 GiB,
  // one too many for 11 octal digits, ends in 02 00 00 00 00.
  if (!f.empty() && (static_cast<unsigned char>(f[0]) & 0x80)) {
    if (static_cast<unsigned char>(f[0]) != 0x80) return std::nullopt;  // negative or too wide
    std::uint64_t v = 0;
    for (std::size_t i = 1; i < f.size(); ++i) {
      // Another shift by 8 would push set bits out of the top.
      if (v >> 56) return std::nullopt;
      v = (v << 8) | static_cast<unsigned char>(f[i]);
    }
    return v;
  }
  std::size_t i = 0;
  while (i < f.size() && f[i] == ' ') ++i;
  std::uint64_t v = 0;
  bool any = false;
  for (; i < f.size() && f[i] >= '0' && f[i] <= '7'; ++i) {
    // Below 2^60, v * 8 + 7 still fits.
    if (v >> 60) return std::nullopt;
    v = v * 8 + static_cast<std::uint64_t>(f[i] - '0');
    any = true;
  }
  for (; i < f.size(); ++i)
    if (f[i] != ' ' && f[i] != '\0') return std::nullopt;
  // A field of just blanks or NULs counts as 0.
  if (!any) return std::uint64_t{0};
  return v;
}

bool checksum_ok(std::string_view h) {
  auto stored = number(h, 148, 8);
  if (!stored) return false;
  // Some old tar programs summed signed chars, so either sum is accepted. They differ from byte
  // 0x80 up: 0xC3 adds 195 to one and takes 61 from the other.
  std::uint64_t u = 0;
  std::int64_t s = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    unsigned char c = (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(h[i]);
    u += c;
    s += static_cast<signed char>(c);
  }
  return *stored == u || static_cast<std::int64_t>(*stored) == s;
}

// Applies the records "<len> key=value\n" of a PAX local header.
Status apply_pax(std::string_view data, std::optional<std::string>& path, std::optional<std::uint64_t>& size) {
  // The length covers the whole record, its own digits and the newline included. In "12
  // path=a/b\n" the blank is at 2, so the record text is the 12 - 2 - 2 = 8 bytes "path=a/b".
  while (!data.empty()) {
    std::size_t sp = data.find(' ');
    if (sp == std::string_view::npos || sp == 0) return make_error("cabecera pax no válida");
    std::uint64_t len = 0;
    for (std::size_t i = 0; i < sp; ++i) {
      // Stopping once len exceeds the data keeps a long run of digits from overflowing it.
      if (data[i] < '0' || data[i] > '9' || len > data.size()) return make_error("cabecera pax no válida");
      len = len * 10 + static_cast<std::uint64_t>(data[i] - '0');
    }
    // The lower bound keeps len - sp - 2 from wrapping below zero.
    if (len <= sp + 1 || len > data.size() || data[len - 1] != '\n') return make_error("cabecera pax no válida");
    std::string_view rec = data.substr(sp + 1, len - sp - 2);
    std::size_t eq = rec.find('=');
    if (eq == std::string_view::npos) return make_error("cabecera pax no válida");
    std::string_view key = rec.substr(0, eq), value = rec.substr(eq + 1);
    // A repeated key replaces the earlier value, and keys other than these two are passed over.
    if (key == "path") {
      path = std::string(value);
    } else if (key == "size") {
      std::uint64_t v = 0;
      if (value.empty()) return make_error("cabecera pax no válida");
      for (char c : value) {
        if (c < '0' || c > '9' || v > (UINT64_MAX - 9) / 10) return make_error("cabecera pax no válida");
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
      }
      size = v;
    }
    data.remove_prefix(len);
  }
  return {};
}

constexpr std::uint64_t kMaxMetaMember = 1 << 20;

}  // namespace

Result<std::optional<TarMember>> TarReader::next() {
  // These live for one call, so a long name or PAX value applies to the next real member and not
  // to later ones.
  std::optional<std::string> long_path;
  std::optional<std::string> pax_path;
  std::optional<std::uint64_t> pax_size;
  while (true) {
    if (done_) return std::optional<TarMember>();
    // An archive may end without zero blocks, but not after a long name or PAX value still waiting
    // for its member.
    if (pos_ == data_.size()) {
      done_ = true;
      if (long_path || pax_path || pax_size) return make_error("archivo tar truncado");
      return std::optional<TarMember>();
    }
    if (data_.size() - pos_ < kBlock) return make_error("archivo tar truncado");
    std::string_view h = data_.substr(pos_, kBlock);
    if (h.find_first_not_of('\0') == std::string_view::npos) {
      done_ = true;
      if (long_path || pax_path || pax_size) return make_error("archivo tar truncado");
      return std::optional<TarMember>();
    }
    if (!checksum_ok(h)) return make_error("cabecera tar no válida");
    auto hsize = number(h, 124, 12);
    auto hmode = number(h, 100, 8);
    if (!hsize || !hmode) return make_error("cabecera tar no válida");
    char type = h[156];
    std::uint64_t size = *hsize;
    // The PAX size must replace the header's before the bounds check and the step to the next
    // header, which both use it.
    if ((type == '0' || type == '\0' || type == '7') && pax_size) size = *pax_size;
    std::size_t start = pos_ + kBlock;
    std::uint64_t avail = data_.size() - start;
    // Checked before rounding up, so that size + 511 cannot overflow.
    if (size > avail) return make_error("archivo tar truncado");
    std::uint64_t padded = (size + kBlock - 1) / kBlock * kBlock;
    std::string_view content = data_.substr(start, static_cast<std::size_t>(size));
    // The last member may lack its padding; the position then stops at the end of the data.
    pos_ = static_cast<std::size_t>(std::min<std::uint64_t>(start + padded, data_.size()));

    // 'K' carries a long link target. It is stepped over unused, since links are refused when
    // unpacking.
    if (type == 'L' || type == 'x' || type == 'K') {
      if (size > kMaxMetaMember) return make_error("cabecera tar demasiado grande");
      if (type == 'L') {
        std::string_view n = content;
        while (!n.empty() && n.back() == '\0') n.remove_suffix(1);
        long_path = std::string(n);
      } else if (type == 'x') {
        Status s = apply_pax(content, pax_path, pax_size);
        if (!s) return make_error(s.error());
      }
      continue;
    }

    TarMember m;
    std::string magic = std::string(h.substr(257, 6));
    std::string name = field(h, 0, 100);
    // Just the POSIX magic promises a prefix here; GNU headers use these bytes for other fields.
    if (magic == std::string("ustar\0", 6)) {
      std::string prefix = field(h, 345, 155);
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    // Later assignments win: the PAX path over the GNU long name, and that over the header.
    if (long_path) name = *long_path;
    if (pax_path) name = *pax_path;
    m.path = std::move(name);
    m.size = size;
    m.mode = static_cast<std::uint32_t>(*hmode & 07777);
    if (type == '0' || type == '\0') {
      // Old archives mark a folder by a trailing slash instead of type '5'.
      m.kind = (!m.path.empty() && m.path.back() == '/') ? TarMemberKind::folder : TarMemberKind::regular;
      m.data = content;
    } else if (type == '5') {
      m.kind = TarMemberKind::folder;
    } else {
      m.kind = TarMemberKind::special;
    }
    return std::optional<TarMember>(std::move(m));
  }
}

namespace {

// Splits a member path into the parts to unpack: "." and empty parts are
// dropped ("./SKILL.md" is "SKILL.md"). nullopt for an absolute path or a
// ".." part, which would climb out of the skill folder.
std::optional<std::vector<std::string>> member_parts(const std::string& path) {
  if (!path.empty() && path[0] == '/') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// Walks down one part at a time from an open folder, so O_NOFOLLOW applies to each part and not
// just to the last. `parts` must not be empty.
std::optional<std::string> write_member(int root, const std::vector<std::string>& parts, std::string_view data,
                                        std::uint32_t mode) {
  // A duplicate, so that moving down leaves the caller's root descriptor usable for the next
  // member.
  Fd dir(::dup(root));
  if (dir.get() < 0) return system_error_text(errno);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // EEXIST is expected, as members share folders; the openat below fails if that name is not a
    // real folder.
    if (::mkdirat(dir.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) return system_error_text(errno);
    int sub = ::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return system_error_text(errno);
    dir.reset(sub);
  }
  const mode_t perm = (mode & 0111) ? 0755 : 0644;
  Fd file(::openat(dir.get(), parts.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, perm));
  if (file.get() < 0) return system_error_text(errno);
  // openat also opens something already there under that name, so the type is checked before
  // writing.
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return system_error_text(errno);
  if (!S_ISREG(st.st_mode)) return system_error_text(EINVAL);
  if (!write_all(file.get(), data.data(), data.size())) return system_error_text(errno);
  // The umask can trim the mode given to openat, and an existing file keeps its old one, so the
  // mode is set explicitly.
  if (::fchmod(file.get(), perm) != 0) return system_error_text(errno);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> unpack_skill_archive(std::string_view archive, const std::filesystem::path& dest) {
  Fd root(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.get() < 0) return system_error_text(errno);
  TarReader reader(archive);
  std::uint64_t total = 0;
  while (true) {
    auto m = reader.next();
    if (!m) return m.error();
    if (!m.value()) return std::nullopt;
    const TarMember& member = *m.value();
    // Folders are made as files need them, so an empty one is not recreated.
    if (member.kind == TarMemberKind::folder) continue;
    if (member.kind == TarMemberKind::special) return std::string("tiene enlaces o archivos especiales");
    total += member.size;
    // Exactly 5242880 bytes pass. The check comes before the write, so the member that exceeds the
    // limit is not written.
    if (total > kMaxImportFilesBytes) return std::string("es demasiado grande");
    auto parts = member_parts(member.path);
    if (!parts || parts->empty()) return std::string("tiene rutas fuera de su carpeta");
    if (auto err = write_member(root.get(), *parts, member.data, member.mode)) return err;
  }
}

}  // namespace velto
