#include "services/shell_services.hpp"

#include <atomic>
#include <chrono>
#include <optional>
#include <filesystem>

#include "services/app_info.hpp"
#include "services/path_service.hpp"
#include "services/settings_store.hpp"
#include "services/shell_acl.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

using Service = std::function<Answer(ArgReader&)>;

Answer status_answer(const Status& s) { return s ? answer_null() : answer_error(s.error()); }

template <class T>
Answer json_answer(const Result<T>& r) {
  if (!r) return answer_error(r.error());
  return answer_json(json(r.value()));
}

// A store file named by the page: one of the data folder's store files, by
// its bare name; any other name or path is refused.
Result<fs::path> store_path(ArgReader& a) {
  std::string name = a.text("path");
  if (!is_store_file_name(name)) return make_error("Archivo de ajustes no permitido: " + name);
  auto folder = a.host().data_folder();
  if (!folder) return make_error(folder.error());
  return folder.value() / name;
}

// The options of a load: the defaults, and `autoSave`, the page's write
// delay in milliseconds (absent or not a number: the registry's own).
struct StoreOptions {
  json defaults = json::object();
  std::optional<std::chrono::milliseconds> delay;
};

StoreOptions store_options(ArgReader& a) {
  StoreOptions out;
  const json* o = a.find("options");
  if (!o || !o->is_object()) return out;
  if (auto d = o->find("defaults"); d != o->end() && d->is_object()) out.defaults = *d;
  if (auto s = o->find("autoSave"); s != o->end() && s->is_number() && s->get<double>() >= 0 &&
                                    s->get<double>() <= 3.6e6)
    out.delay = std::chrono::milliseconds(static_cast<std::int64_t>(s->get<double>()));
  return out;
}

Answer store_load(ArgReader& a) {
  auto file = store_path(a);
  if (!file) return answer_error(file.error());
  auto o = store_options(a);
  auto rid = StoreRegistry::instance().load(file.value(), o.defaults, o.delay);
  if (!rid) return answer_error(rid.error());
  return answer_number(rid.value());
}

// Keeps the file beside it under a free "-unreadable" name and opens the
// store, anew when it could not be loaded: {rid, aside, kept} (kept: the
// store holds what the file held).
Answer store_set_aside(ArgReader& a) {
  auto file = store_path(a);
  if (!file) return answer_error(file.error());
  auto o = store_options(a);
  auto r = StoreRegistry::instance().set_aside(file.value(), o.defaults, o.delay);
  if (!r) return answer_error(r.error());
  return answer_json(json{{"rid", r->rid}, {"aside", r->copy.string()}, {"kept", r->kept}});
}

Answer store_get_store(ArgReader& a) {
  auto file = store_path(a);
  if (!file) return answer_error(file.error());
  auto rid = StoreRegistry::instance().find(file.value());
  return rid ? answer_number(*rid) : answer_null();
}

std::atomic<std::uint64_t> g_listener_ids{0};

const std::unordered_map<std::string, Service>& services() {
  static const auto* table = new std::unordered_map<std::string, Service>{
      {"plugin:store|load", store_load},
      {"plugin:store|get_store", store_get_store},
      {"plugin:store|set_aside", store_set_aside},
      {"plugin:store|get",
       [](ArgReader& a) {
         auto rid = a.u32("rid");
         return json_answer(StoreRegistry::instance().get(rid, a.text("key")));
       }},
      {"plugin:store|set",
       [](ArgReader& a) {
         auto rid = a.u32("rid");
         auto key = a.text("key");
         return status_answer(StoreRegistry::instance().set(rid, key, a.value("value")));
       }},
      {"plugin:store|has",
       [](ArgReader& a) {
         auto rid = a.u32("rid");
         return json_answer(StoreRegistry::instance().has(rid, a.text("key")));
       }},
      {"plugin:store|delete",
       [](ArgReader& a) {
         auto rid = a.u32("rid");
         return json_answer(StoreRegistry::instance().erase(rid, a.text("key")));
       }},
      {"plugin:store|clear", [](ArgReader& a) { return status_answer(StoreRegistry::instance().clear(a.u32("rid"))); }},
      {"plugin:store|reset", [](ArgReader& a) { return status_answer(StoreRegistry::instance().reset(a.u32("rid"))); }},
      {"plugin:store|keys", [](ArgReader& a) { return json_answer(StoreRegistry::instance().keys(a.u32("rid"))); }},
      {"plugin:store|values", [](ArgReader& a) { return json_answer(StoreRegistry::instance().values(a.u32("rid"))); }},
      {"plugin:store|entries",
       [](ArgReader& a) { return json_answer(StoreRegistry::instance().entries(a.u32("rid"))); }},
      {"plugin:store|length", [](ArgReader& a) { return json_answer(StoreRegistry::instance().length(a.u32("rid"))); }},
      {"plugin:store|reload",
       [](ArgReader& a) { return status_answer(StoreRegistry::instance().reload(a.u32("rid"))); }},
      {"plugin:store|save", [](ArgReader& a) { return status_answer(StoreRegistry::instance().save(a.u32("rid"))); }},

      {"plugin:path|resolve_directory",
       [](ArgReader& a) {
         auto dir = resolve_named_directory(a.text("directory"));
         if (!dir) return answer_error(dir.error());
         auto sub = a.opt_text("path");
         return answer_text(sub ? join_paths({dir.value(), *sub}) : dir.value());
       }},
      {"plugin:path|join", [](ArgReader& a) { return answer_text(join_paths(a.text_list("paths"))); }},
      {"plugin:path|resolve",
       [](ArgReader& a) {
         std::error_code ec;
         fs::path p = fs::absolute(fs::path(join_paths(a.text_list("paths"))), ec);
         if (ec) return answer_error(ec.message());
         return answer_text(normalize_path(p.string()));
       }},
      {"plugin:path|normalize", [](ArgReader& a) { return answer_text(normalize_path(a.text("path"))); }},
      {"plugin:path|basename",
       [](ArgReader& a) {
         std::string base = path_basename(a.text("path"));
         if (auto ext = a.opt_text("ext"); ext && base.size() > ext->size() && base.ends_with(*ext))
           base.resize(base.size() - ext->size());
         return answer_text(base);
       }},
      {"plugin:path|dirname", [](ArgReader& a) { return answer_text(path_dirname(a.text("path"))); }},
      {"plugin:path|extname", [](ArgReader& a) { return answer_text(path_extname(a.text("path"))); }},
      {"plugin:path|is_absolute",
       [](ArgReader& a) { return answer_json(json(fs::path(a.text("path")).is_absolute())); }},

      {"plugin:event|listen",
       [](ArgReader& a) {
         a.text("event");
         return answer_number(++g_listener_ids);
       }},
      {"plugin:event|unlisten",
       [](ArgReader& a) {
         a.text("event");
         return answer_null();
       }},
      {"plugin:event|emit",
       [](ArgReader& a) {
         auto name = a.text("event");
         const json* p = a.find("payload");
         a.host().emit(name, p ? *p : json(nullptr));
         return answer_null();
       }},
      {"plugin:event|emit_to",
       [](ArgReader& a) {
         auto name = a.text("event");
         const json* p = a.find("payload");
         a.host().emit(name, p ? *p : json(nullptr));
         return answer_null();
       }},

      {"plugin:app|name", [](ArgReader&) { return answer_text(kProductName); }},
      {"plugin:app|version", [](ArgReader&) { return answer_text(kProductVersion); }},
      {"plugin:app|identifier", [](ArgReader&) { return answer_text(kBundleIdentifier); }},
      {"plugin:app|shell_version", [](ArgReader&) { return answer_text(kProductVersion); }},
      {"plugin:app|supports_multiple_windows", [](ArgReader&) { return answer_json(json(false)); }},
      {"plugin:app|register_listener", [](ArgReader&) { return answer_null(); }},
      {"plugin:app|remove_listener", [](ArgReader&) { return answer_null(); }},
  };
  return *table;
}

}  // namespace

bool is_shell_command(const std::string& cmd) { return cmd.rfind("plugin:", 0) == 0; }

bool dispatch_shell_service(const std::string& cmd, const CallPayload& payload, AppHost& host,
                            std::function<void(Answer)> reply) {
  if (!shell_command_allowed(cmd)) {
    reply(answer_error(not_allowed_by_acl(cmd)));
    return true;
  }
  auto run = [&](const Service& s) -> Answer { return run_handler(s, cmd, payload, host); };
  if (cmd == "plugin:opener|open_url") {
    // The patterns are checked here so that every side refuses the same URLs.
    Answer refused = run([](ArgReader& a) -> Answer {
      auto url = a.text("url");
      auto with = a.opt_text("with");
      if (!opener_url_allowed(url)) return answer_error(not_allowed_to_open(url, with));
      return answer_null();
    });
    if (!refused.ok) {
      reply(std::move(refused));
      return true;
    }
    return false;
  }
  const auto& table = services();
  auto it = table.find(cmd);
  if (it == table.end()) return false;
  reply(run(it->second));
  return true;
}

std::vector<UnwrittenStore> flush_shell_services() { return StoreRegistry::instance().flush(); }

}  // namespace velto
