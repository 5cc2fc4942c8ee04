/*
 * Lists the unmarked skills of a machine and takes them one by one: check the name, fetch a base64
 * tar, unpack and check it in a temporary folder, swap it into the store, then write the version
 * marker on the machine. A problem with one skill is recorded as a rejection and the loop goes on.
 * A script that cannot be run, or a stored skill that cannot be listed, ends the whole import with
 * an error, though skills already stored and marked stay so. The marker comes last, so a skill
 * interrupted earlier is listed again next time.
 */
#include "skills/skill_import.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <random>
#include <system_error>
#include <variant>

#include "core/base64.hpp"
#include "core/system_error.hpp"
#include "core/text.hpp"
#include "skills/builtin_skills.hpp"
#include "skills/skill_front_matter.hpp"
#include "skills/skill_name.hpp"
#include "skills/skill_runner.hpp"
#include "skills/skill_scripts.hpp"
#include "skills/skill_store.hpp"
#include "skills/skill_tar.hpp"
#include "ssh/remote_os.hpp"

namespace velto {

namespace fs = std::filesystem;

ojson import_result_json(const ImportResult& r) {
  ojson o = ojson::object();
  // Both arrays are created up front, so an empty list appears as [] and is not left out.
  o["imported"] = ojson::array();
  for (const auto& n : r.imported) o["imported"].push_back(n);
  o["rejected"] = ojson::array();
  for (const auto& [n, why] : r.rejected) o["rejected"].push_back(ojson::array({n, why}));
  return o;
}

// ".<name>.<pid>-<counter>-<random>.tmp": unique per call, so concurrent
// imports never share a temporary folder.
static std::string temp_name(const std::string& name) {
  // The counter tells calls of this process apart, the process id and the random number tell
  // processes apart. The dots keep the result from being a valid skill id.
  static std::atomic<unsigned> counter{0};
  static const unsigned salt = std::random_device{}();
  return "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" +
         std::to_string(salt) + ".tmp";
}

std::optional<std::string> store_fetched_skill(const fs::path& store, const std::string& name,
                                               std::string_view archive) {
  if (archive.size() > kMaxImportArchive) return std::string("es demasiado grande");
  std::error_code ec;
  fs::create_directories(store, ec);
  if (ec) return ec.message();
  // The temporary folder sits inside the store, beside its final place, so the rename below does
  // not have to cross file systems.
  const fs::path tmp = store / temp_name(name);
  fs::remove_all(tmp, ec);
  // mkdir fails when the path already exists, so an archive is not unpacked into a folder that
  // something else made.
  if (::mkdir(tmp.c_str(), 0777) != 0) return system_error_text(errno);

  // The checks run in a lambda so that each early return still reaches the cleanup after it.
  auto reason = [&]() -> std::optional<std::string> {
    if (auto why = unpack_skill_archive(archive, tmp)) return why;
    auto md = read_file_bytes(tmp / "SKILL.md");
    if (!md) return std::string("no tiene SKILL.md");
    if (!parse_skill_front_matter(name, md.value(), false))
      return "su SKILL.md no empieza con un frontmatter con `name: " + name + "`";
    std::error_code e;
    // A rename cannot replace a folder that has content, so the old copy goes first. This happens
    // only after the new one has passed its checks; a bad archive leaves the old copy alone.
    fs::remove_all(store / name, e);
    fs::rename(tmp, store / name, e);
    if (e) return e.message();
    return std::nullopt;
  }();
  // After a successful rename the temporary path is gone and this does nothing.
  fs::remove_all(tmp, ec);
  return reason;
}

// Imports running at once take turns here: one would otherwise replace a
// skill's folder while the other still lists the copy it just stored.
static std::variant<std::string, Result<std::vector<SkillFile>>> store_and_list(const fs::path& store,
                                                                              const std::string& name,
                                                                              std::string_view archive) {
  // One lock serves the whole process, whatever the store or skill name.
  static std::mutex turn;
  std::lock_guard lk(turn);
  // A string means this skill is refused; a Result means it was stored, and holds its file list or
  // the error of listing it.
  if (auto why = store_fetched_skill(store, name, archive)) return std::move(*why);
  return skill_files(store, name);
}

// The fetch's error output without the tar-failure line.
static std::string without_marker_lines(const std::string& err) {
  std::string out;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t nl = err.find('\n', start);
    // The line keeps its newline, so the lines that remain join up unchanged.
    std::string line = err.substr(start, nl == std::string::npos ? std::string::npos : nl + 1 - start);
    if (line.find(kTarFailedMarker) == std::string::npos) out += line;
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

// The base64 tool may wrap its output into lines; the breaks are removed here so that the decoder
// gets one unbroken text.
static std::string strip_unicode_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t start = i;
    char32_t c = next_code_point(s, i);
    if (!is_unicode_space(c)) out.append(s.substr(start, i - start));
  }
  return out;
}

Result<ImportResult> import_skills(const fs::path& store, const std::string& cwd, const std::optional<Remote>& remote) {
  // Stays false without a remote, so this computer gets the POSIX scripts.
  bool windows = false;
  if (remote) {
    auto os = detect_remote_os(*remote);
    if (!os) return make_error(os.error());
    windows = os.value() == RemoteOs::windows;
  }
  const SkillCommandBuilder builder{cwd, remote};
  auto listing = run_skill_script(builder, skill_list_script(windows), std::nullopt, kSkillScriptCap);
  if (!listing) return make_error(listing.error());

  std::vector<std::string> names;
  {
    const std::string& out = listing->out;
    std::size_t start = 0;
    while (start < out.size()) {
      std::size_t nl = out.find('\n', start);
      std::string_view line(out.data() + start, (nl == std::string::npos ? out.size() : nl) - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // Lines without the "new " prefix are ignored; "new my-skill\r" gives "my-skill".
      if (line.substr(0, 4) == "new ") names.emplace_back(trim(line.substr(4)));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }

  ImportResult result;
  std::size_t examined = 0;
  for (const std::string& name : names) {
    auto reject = [&](std::string why) { result.rejected.emplace_back(name, std::move(why)); };
    // This must come before the fetch and mark scripts are made, because they paste the name into
    // their text as it is. The allowed characters include no quote, space, "$" or "/".
    if (!is_valid_skill_id(name)) {
      reject("el nombre solo puede tener minúsculas, números y guiones");
      continue;
    }
    if (builtin_skill(name)) {
      reject("ya hay una skill de Velto con ese nombre");
      continue;
    }
    // Only names that passed both checks above count, so invalid or built-in names do not use up
    // the limit; the 51st one counted is the first refused.
    if (++examined > kMaxImportSkills) {
      reject("hay demasiadas skills nuevas a la vez; se tomará en otra importación");
      continue;
    }
    auto fetch = run_skill_script(builder, skill_fetch_script(windows, name), std::nullopt, kFetchCap);
    if (!fetch) return make_error(fetch.error());
    // A fetch that was cut, ran out of time or whose tar failed is never taken.
    if (fetch->err.find(kTarFailedMarker) != std::string::npos || fetch->timed_out) {
      // The marker line is an internal signal, so it is dropped from the reason shown; if nothing
      // else remains, the fallback text is used.
      reject(skill_error_text(without_marker_lines(fetch->err), "no se pudo leer"));
      continue;
    }
    // The cap is on base64 text: an archive of exactly 10485760 bytes becomes 13981016 characters,
    // which fits under 15728640 with room for line breaks. The decoded size is checked later, in
    // store_fetched_skill.
    if (fetch->truncated) {
      reject("es demasiado grande");
      continue;
    }
    auto archive = base64_decode(strip_unicode_space(fetch->out));
    if (!archive) {
      reject(skill_error_text(fetch->err, "no se pudo leer"));
      continue;
    }
    auto stored = store_and_list(store, name, *archive);
    if (auto* why = std::get_if<std::string>(&stored)) {
      reject(std::move(*why));
      continue;
    }
    auto& files = std::get<Result<std::vector<SkillFile>>>(stored);
    if (!files) return make_error(files.error());
    // The version comes from the stored copy, as in install_skill, so a later install finds the
    // skill current while the stored files stay the same.
    auto mark = run_skill_script(builder, skill_mark_script(windows, name, skill_version(files.value())), std::nullopt,
                                 kSkillScriptCap);
    if (!mark) return make_error(mark.error());
    // The store copy stays; without its marker the next import takes it again.
    if (mark->out.find("ok") == std::string::npos) {
      reject(skill_error_text(mark->err, "no se pudo marcar como instalada"));
      continue;
    }
    result.imported.push_back(name);
  }
  return result;
}

}  // namespace velto
