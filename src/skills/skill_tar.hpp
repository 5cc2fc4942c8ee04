#pragma once
// The tar streams of skill transfers: the ustar archive sent to a machine
// (GNU long names for long paths), and a strict reader for archives fetched
// from one, with the import's member rules.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "skills/skill_store.hpp"

namespace velto {

// One ustar member per file in list order (0755/0644, uid/gid/mtime 0), long
// paths split into prefix/name or led by a "././@LongLink" member, no folder
// members, two zero blocks at the end.
Result<std::string> build_transfer_archive(const std::vector<SkillFile>& files);

// The kinds of member the reader tells apart.
enum class TarMemberKind { regular, folder, special };

// One member, with GNU long names and PAX local headers already applied.
struct TarMember {
  std::string path;
  TarMemberKind kind = TarMemberKind::regular;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;       // permission bits from the header
  std::string_view data;        // the member's content (regular files)
};

// Reads members one after the other from an archive held in memory.
class TarReader {
 public:
  explicit TarReader(std::string_view archive) : data_(archive) {}
  // The next member; nullopt at the end of the archive; an error text for a
  // damaged or truncated archive.
  Result<std::optional<TarMember>> next();

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
  bool done_ = false;
};

// Limits of an imported archive.
inline constexpr std::size_t kMaxImportFilesBytes = 5242880;

// Unpacks the regular files of `archive` below the existing folder `dest`
// with the import's rules; nullopt on success, else the rejection reason.
// Modes are reduced to 0755 (any execute bit) or 0644; no link is followed.
std::optional<std::string> unpack_skill_archive(std::string_view archive, const std::filesystem::path& dest);

}  // namespace velto
