// The transfer archive (checked against the system tar) and the strict reader
// of fetched archives, fed with hostile ones.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/process.hpp"
#include "skill_test_util.hpp"
#include "skills/skill_tar.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Runs the system tar and returns its output. It uses EXPECT because ASSERT cannot be used in a
// function that returns a value; if tar could not be run the result is empty, while a non-zero
// exit code is recorded and the output still returned.
std::string run_tar(const std::vector<std::string>& args, const std::string& input = {}) {
  SpawnOptions o;
  o.program = "tar";
  o.args = args;
  // Stdin is piped only when there is input, so creating an archive needs none.
  o.pipe_stdin = !input.empty();
  o.pipe_stdout = true;
  o.pipe_stderr = true;
  auto r = run_probe(o, std::chrono::seconds(30), input);
  EXPECT_TRUE(r.ok());
  if (!r.ok()) return {};
  EXPECT_EQ(r->code, 0) << r->err;
  return r->out;
}

// A raw tar header with the given fields and a correct checksum.
std::string header(const std::string& name, char type, std::uint64_t size, const char* magic = "ustar",
                   const std::string& prefix = "", const std::string& link = "") {
  // Starting from zeros leaves each field not set below empty, and ends shorter names with a zero
  // byte. Longer names are cut at the field's size.
  std::string h(512, '\0');
  std::memcpy(&h[0], name.data(), std::min<std::size_t>(name.size(), 100));
  std::snprintf(&h[100], 8, "%07o", 0644);
  // Eleven octal digits and a zero byte fill the 12-byte field.
  std::snprintf(&h[124], 12, "%011llo", static_cast<unsigned long long>(size));
  std::snprintf(&h[136], 12, "%011o", 0);
  h[156] = type;
  std::memcpy(&h[157], link.data(), std::min<std::size_t>(link.size(), 100));
  // The +1 copies the terminator too. For "ustar" that is the zero byte at 262; for "ustar " it
  // lands on 263, which the next line overwrites with '0'.
  std::memcpy(&h[257], magic, std::strlen(magic) + 1);
  h[263] = '0';
  h[264] = '0';
  std::memcpy(&h[345], prefix.data(), std::min<std::size_t>(prefix.size(), 155));
  // The tar checksum counts its own field as eight spaces, so this has to come after all other
  // fields and before the sum.
  std::memset(&h[148], ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  // Six digits always suffice: 512 bytes of 255 give 130560, octal 377000. The zero byte follows
  // them, and the last of the eight spaces stays.
  std::snprintf(&h[148], 8, "%06o", sum);
  return h;
}

std::string padded(std::string data) {
  // Fills up to the next block of 512: 5 bytes get 507 more, while the outer modulo makes 0 or 512
  // bytes get none.
  data.append((512 - data.size() % 512) % 512, '\0');
  return data;
}

std::string member(const std::string& name, const std::string& content, char type = '0') {
  return header(name, type, content.size()) + padded(content);
}

// Two blocks of zeros mark the end of a tar archive.
const std::string kEnd(1024, '\0');

TEST(TransferArchive, LayoutOfOneSmallFile) {
  auto a = build_transfer_archive({{"SKILL.md", "hello", false}});
  ASSERT_TRUE(a.ok());
  const std::string& t = a.value();
  ASSERT_EQ(t.size(), 512u + 512u + 1024u);
  EXPECT_EQ(t.substr(0, 9), std::string("SKILL.md\0", 9));
  EXPECT_EQ(t.substr(100, 8), std::string("0000644\0", 8));
  EXPECT_EQ(t.substr(108, 16), std::string(16, '\0'));  // uid, gid
  EXPECT_EQ(t.substr(124, 12), std::string("00000000005\0", 12));
  EXPECT_EQ(t.substr(136, 12), std::string("00000000000\0", 12));
  // A zero type byte is the old form for a regular file, which the reader accepts as well.
  EXPECT_EQ(t[156], '\0');
  // The literal is split because "\000" would be read as a single octal escape.
  EXPECT_EQ(t.substr(257, 8), std::string("ustar\0" "00", 8));
  unsigned sum = 0;
  // The sum is worked out afresh, with spaces for bytes 148 to 155. Unlike the helper above, the
  // writer stores seven digits and a zero byte, hence the comparison of eight bytes.
  for (std::size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(t[i]);
  char chk[9];
  std::snprintf(chk, sizeof chk, "%07o", sum);
  EXPECT_EQ(t.substr(148, 8), std::string(chk, 8));
  EXPECT_EQ(t.substr(512, 5), "hello");
  EXPECT_EQ(t.substr(1024), kEnd);
}

TEST(TransferArchive, LongPathsAndSystemTarRoundTrip) {
  // Three ways past the 100-byte name field. p120 splits at its slash into a prefix of 60 and a
  // name of 59. p300 cannot be split, as its last part alone has 149 bytes. deep has 196 bytes and
  // fits as a prefix of 150 and a name of 45.
  const std::string p120 = std::string(60, 'a') + "/" + std::string(59, 'b');
  const std::string p300 = std::string(150, 'c') + "/" + std::string(149, 'd');
  const std::string deep = std::string(150, 'e') + "/" + std::string(40, 'f') + "/x.py";
  std::vector<SkillFile> files = {{"SKILL.md", "---\nname: t\n---\n", false},
                                  {"scripts/run.sh", "echo hi\n", true},
                                  {p120, "prefix", false},
                                  {p300, "longlink", false},
                                  {deep, std::string(1000, 'z'), true}};
  auto a = build_transfer_archive(files);
  ASSERT_TRUE(a.ok());
  const std::string& t = a.value();
  // The 120-byte path: prefix "aaa…" and name "bbb…".
  std::size_t second = 512 + 512 + 512 + 512;  // SKILL.md + run.sh members
  // The offset is 2048, and the name field holds only the part after the slash; the part before it
  // is at byte 345 of the header.
  EXPECT_EQ(t.substr(second, 59), std::string(59, 'b'));
  EXPECT_EQ(t.substr(second + 345, 60), std::string(60, 'a'));
  // The 300-byte path is led by a GNU long-name member.
  std::size_t third = second + 1024;
  // p120 took a header and one block of data, 1024 bytes, so this member starts at 3072.
  EXPECT_EQ(t.substr(third, 14), std::string("././@LongLink\0", 14));
  EXPECT_EQ(t[third + 156], 'L');
  EXPECT_EQ(t.substr(third + 257, 8), std::string("ustar  \0", 8));

  TempDir d;
  run_tar({"-xf", "-", "-C", d.path.string()}, t);
  for (const auto& f : files) {
    EXPECT_EQ(read_file(d.path / f.path), f.content) << f.path;
    struct stat st {};
    ASSERT_EQ(::stat((d.path / f.path).c_str(), &st), 0) << f.path;
    // Any execute bit will do, since the extracted mode can also depend on the umask.
    EXPECT_EQ((st.st_mode & 0111) != 0, f.executable) << f.path;
  }
  // Our own reader reads what we wrote, long names applied.
  TarReader r(t);
  std::vector<std::string> seen;
  while (true) {
    auto m = r.next();
    ASSERT_TRUE(m.ok()) << m.error();
    // An empty value without an error is the end of the archive. The long-name member must not
    // show up as an entry of its own, so exactly the five paths are seen.
    if (!m.value()) break;
    seen.push_back(m.value()->path);
  }
  std::vector<std::string> want;
  for (const auto& f : files) want.push_back(f.path);
  EXPECT_EQ(seen, want);
}

TEST(ImportArchive, SystemTarOutputUnpacksWithModes) {
  TempDir src, dst;
  write_file(src.path / "SKILL.md", "---\nname: x\n---\n");
  write_file(src.path / "scripts/go.sh", "echo\n", 04777);
  // The file name alone has 123 bytes, more than the name field takes, so the system tar has to
  // use its own long-name form.
  write_file(src.path / "ref/deep/" / (std::string(120, 'n') + ".md"), "long");
  write_file(src.path / ".velto-version", "marker");
  fs::create_directories(src.path / "empty");
  // Archiving "." gives member names that start with "./", which the reader has to strip.
  std::string archive = run_tar({"-cf", "-", "--exclude=./.velto-version", "--exclude=.velto-version", "-C",
                                 src.path.string(), "."});
  ASSERT_FALSE(archive.empty());
  EXPECT_EQ(unpack_skill_archive(archive, dst.path), std::nullopt);
  EXPECT_EQ(read_file(dst.path / "SKILL.md"), "---\nname: x\n---\n");
  EXPECT_EQ(read_file(dst.path / "ref/deep" / (std::string(120, 'n') + ".md")), "long");
  EXPECT_FALSE(fs::exists(dst.path / ".velto-version"));
  // Folders are made only as parents of files, so an empty one does not arrive.
  EXPECT_FALSE(fs::exists(dst.path / "empty"));
  struct stat st {};
  ASSERT_EQ(::stat((dst.path / "scripts/go.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);  // setuid and world-write dropped
  ASSERT_EQ(::stat((dst.path / "SKILL.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(ImportArchive, HostileArchives) {
  const std::string md = member("SKILL.md", "---\nname: x\n---\n");
  // A PAX local header that renames the next member.
  std::string pax_rec = "30 path=pax/renamed-file1.txt\n";
  // A PAX record begins with its own total length: "30 " is 3 bytes, "path=" 5, the path 21 and
  // the newline 1.
  ASSERT_EQ(pax_rec.size(), 30u);
  // The declared size of 12 is the 11 characters of the path plus its zero byte.
  std::string gnu_long = header("././@LongLink", 'L', 12, "ustar ") + padded(std::string("gnu/long.md\0", 12));
  struct Case {
    const char* what;
    std::string archive;
    std::optional<std::string> reason;  // nullopt: accepted
    const char* made = nullptr;         // a file that must exist after an accepted unpack
  };
  // The size limit is 5242880 bytes of content: 3000000 + 2242881 is one more and is refused. The
  // huge member declares 5242881 bytes but only 1024 follow, so it is reported as cut off. The
  // 600-byte file cut at 700 keeps just 188 bytes of data. The bad checksum comes from changing a
  // name byte after the sum was stored.
  const Case cases[] = {
      {"plain", md + kEnd, std::nullopt, "SKILL.md"},
      {"dot prefix", member("./a/./b.txt", "b") + kEnd, std::nullopt, "a/b.txt"},
      {"old-style regular type", member("old.txt", "o", '\0') + kEnd, std::nullopt, "old.txt"},
      {"no end blocks", md, std::nullopt, "SKILL.md"},
      {"folder member skipped", member("dir/", "", '5') + md + kEnd, std::nullopt, "SKILL.md"},
      {"pax path", header("PaxHeader", 'x', 30) + padded(pax_rec) + member("short", "p") + kEnd, std::nullopt,
       "pax/renamed-file1.txt"},
      {"gnu long name", gnu_long + member("truncated-name", "g") + kEnd, std::nullopt, "gnu/long.md"},
      {"symlink", md + header("link", '2', 0, "ustar", "", "/etc/passwd") + kEnd,
       "tiene enlaces o archivos especiales"},
      {"hard link", header("hard", '1', 0, "ustar", "", "SKILL.md") + kEnd, "tiene enlaces o archivos especiales"},
      {"fifo", header("pipe", '6', 0) + kEnd, "tiene enlaces o archivos especiales"},
      {"char device", header("dev", '3', 0) + kEnd, "tiene enlaces o archivos especiales"},
      {"contiguous", member("c.txt", "c", '7') + kEnd, "tiene enlaces o archivos especiales"},
      {"sparse", member("s.txt", "s", 'S') + kEnd, "tiene enlaces o archivos especiales"},
      {"global pax", header("g", 'g', 30) + padded(pax_rec) + md + kEnd, "tiene enlaces o archivos especiales"},
      {"unknown type", member("u", "u", 'Z') + kEnd, "tiene enlaces o archivos especiales"},
      {"dot-dot", member("../escape.txt", "x") + kEnd, "tiene rutas fuera de su carpeta"},
      {"inner dot-dot", member("a/../../escape.txt", "x") + kEnd, "tiene rutas fuera de su carpeta"},
      {"absolute", member("/tmp/abs.txt", "x") + kEnd, "tiene rutas fuera de su carpeta"},
      {"dot-dot via long name",
       header("././@LongLink", 'L', 14, "ustar ") + padded(std::string("../../evil.md\0", 14)) + member("ok", "x") +
           kEnd,
       "tiene rutas fuera de su carpeta"},
      {"huge declared member", header("big", '0', 5242881) + kEnd, "archivo tar truncado"},
      {"sum too large", member("a", std::string(3000000, 'a')) + member("b", std::string(2242881, 'b')) + kEnd,
       "es demasiado grande"},
      {"truncated data", member("f", std::string(600, 'f')).substr(0, 700), "archivo tar truncado"},
      {"truncated header", md.substr(0, 100), "archivo tar truncado"},
      {"bad checksum", [] { auto h = member("x", "y"); h[0] = 'q'; return h + kEnd; }(), "cabecera tar no válida"},
      {"garbage", std::string(1024, 'G'), "cabecera tar no válida"},
  };
  for (const auto& c : cases) {
    TempDir d;
    // The destination is one level below the temporary folder, so "../escape.txt" would land in
    // d.path, where the loop looks for it.
    fs::path dest = d.path / "t";
    fs::create_directory(dest);
    auto got = unpack_skill_archive(c.archive, dest);
    EXPECT_EQ(got, c.reason) << c.what;
    // made may be null, and a file is looked for only after an accepted archive.
    if (!c.reason && c.made) {
      EXPECT_TRUE(fs::is_regular_file(dest / c.made)) << c.what;
    }
    EXPECT_FALSE(fs::exists(d.path / "escape.txt")) << c.what;
    EXPECT_FALSE(fs::exists("/tmp/abs.txt")) << c.what;
  }
  // The exact sum 5242880 is still fine.
  TempDir d;
  // Only content counts towards the limit; with the header and end blocks the archive itself is
  // larger than that.
  EXPECT_EQ(unpack_skill_archive(member("a", std::string(5242880, 'a')) + kEnd, d.path), std::nullopt);
}

TEST(ImportArchive, FollowsNoLinkInTheDestination) {
  TempDir d, outside;
  // A folder planted as a link where the archive wants a folder.
  fs::create_directory_symlink(outside.path, d.path / "sub");
  auto got = unpack_skill_archive(member("sub/x.txt", "x") + kEnd, d.path);
  // Only the presence of a reason is checked, not its wording.
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(fs::exists(outside.path / "x.txt"));
  // Now the last part of the path is the link, and its target does not exist. An ordinary open for
  // writing would follow it and create the file outside, which the final check looks for.
  fs::create_symlink(outside.path / "target", d.path / "file");
  got = unpack_skill_archive(member("file", "x") + kEnd, d.path);
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(fs::exists(outside.path / "target"));
}

}  // namespace
}  // namespace velto
