/*
 * Registers the four skill commands. Their handlers share one path: read the arguments, find the
 * store with skills_dir, call the skill function, and turn its result or error text into an
 * Answer. They capture nothing and reach the application through the ArgReader's host.
 */
#include "skills/skills_commands.hpp"

#include "skills/builtin_skills.hpp"
#include "skills/skill_import.hpp"
#include "skills/skill_install.hpp"
#include "skills/skill_name.hpp"
#include "skills/skill_store.hpp"

namespace velto {

void register_skills_commands(Dispatcher& d) {
  d.add("skills_catalog", false, [](ArgReader& a) -> Answer {
    auto store = skills_dir(a.host());
    if (!store) return answer_error(store.error());
    ojson list = ojson::array();
    for (const auto& info : skills_catalog(store.value())) list.push_back(skill_info_json(info));
    return answer_record(list);
  });

  d.add("skill_delete", false, [](ArgReader& a) -> Answer {
    std::string id = a.text("id");
    // The same test as in skill_delete, made first so that a refused id gets this answer even when
    // the data folder is unavailable.
    if (!is_valid_skill_id(id) || builtin_skill(id)) return answer_error("Esa skill no se puede borrar.");
    auto store = skills_dir(a.host());
    if (!store) return answer_error(store.error());
    Status s = skill_delete(store.value(), id);
    if (!s) return answer_error(s.error());
    return answer_null();
  });

  d.add("skill_install", true, [](ArgReader& a) -> Answer {
    std::string cwd = a.text("cwd");
    auto remote = a.opt_remote("remote");
    std::string id = a.text("id");
    auto store = skills_dir(a.host());
    if (!store) return answer_error(store.error());
    auto path = install_skill(store.value(), cwd, remote, id);
    // The lead-in covers failures of install_skill; a store error above is returned as it is.
    if (!path) return answer_error("No se pudo preparar la skill: " + path.error());
    return answer_text(path.value());
  });

  d.add("skills_import", true, [](ArgReader& a) -> Answer {
    std::string cwd = a.text("cwd");
    auto remote = a.opt_remote("remote");
    auto store = skills_dir(a.host());
    if (!store) return answer_error(store.error());
    auto result = import_skills(store.value(), cwd, remote);
    if (!result) return answer_error(result.error());
    return answer_record(import_result_json(result.value()));
  });
}

}  // namespace velto
