/*
 * Installs a skill in at most two script runs. The first only checks and sends no input; the
 * second, needed when the check gives no `ok` line, receives the files as an archive on its input.
 * Both carry the version computed from the store's files, and the path returned is the one the
 * script printed.
 */
#include "skills/skill_install.hpp"

#include "skills/skill_runner.hpp"
#include "skills/skill_scripts.hpp"
#include "skills/skill_store.hpp"
#include "skills/skill_tar.hpp"
#include "ssh/remote_os.hpp"

namespace velto {

Result<std::string> install_skill(const std::filesystem::path& store, const std::string& cwd,
                                  const std::optional<Remote>& remote, std::string_view id) {
  bool windows = false;
  if (remote) {
    auto os = detect_remote_os(*remote);
    if (!os) return make_error(os.error());
    windows = os.value() == RemoteOs::windows;
  }
  auto files = skill_files(store, id);
  if (!files) return make_error(files.error());
  const std::string version = skill_version(files.value());
  const SkillCommandBuilder builder{cwd, remote};

  auto check = run_skill_script(builder, skill_install_script(windows, id, version, false), std::nullopt,
                                kSkillScriptCap);
  if (!check) return make_error(check.error());
  // "missing" and a check that printed nothing useful both go on to the transfer. An unmarked
  // folder with a SKILL.md also answers `ok`, so its content stays.
  if (auto path = parse_ok_line(check->out)) return *path;

  auto archive = build_transfer_archive(files.value());
  if (!archive) return make_error(archive.error());
  auto run = run_skill_script(builder, skill_install_script(windows, id, version, true), std::move(archive).value(),
                              kSkillScriptCap);
  if (!run) return make_error(run.error());
  if (auto path = parse_ok_line(run->out)) return *path;
  return make_error(skill_error_text(run->err, "no se pudo copiar"));
}

}  // namespace velto
