/*
 * Registers the commands the page calls for settings, paths, events and application facts, each as
 * a function that reads its arguments from an ArgReader and returns an Answer. Store commands go
 * to the one StoreRegistry: load and set_aside take a file name and hand back a numeric rid,
 * get_store looks one up, and the remaining store commands address the store by that rid. Path
 * commands build on path_service. Event commands keep no listeners here; an emit is passed to the
 * host.
 */
#include "services/services_commands.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>

#include "services/app_info.hpp"
#include "services/path_service.hpp"
#include "services/settings_store.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

template <class T>
Answer json_answer(const Result<T>& r) {
  if (!r) return answer_error(r.error());
  return answer_json(json(r.value()));
}

StoreRegistry& stores() { return StoreRegistry::instance(); }

// A store file named by the page: one of the data folder's store files, by
// its bare name; any other name or path is refused.
Result<fs::path> store_path(ArgReader& a) {
  // Checked before joining, since operator/ with an absolute name would discard the data folder.
  std::string name = a.text("path");
  if (!is_store_file_name(name)) return make_error("Archivo de ajustes no permitido: " + name);
  auto folder = a.host().data_folder();
  if (!folder) return make_error(folder.error());
  return folder.value() / name;
}

// The options of a load: the defaults, and `autoSave`, the page's write
// delay in milliseconds (absent or not a number: the registry's own).
struct StoreOptions {
  // Starts as an empty object rather than null, so a load without defaults still passes on an
  // object.
  json defaults = json::object();
  std::optional<std::chrono::milliseconds> delay;
};

StoreOptions store_options(ArgReader& a) {
  StoreOptions out;
  const json* o = a.find("options");
  if (!o || !o->is_object()) return out;
  if (auto d = o->find("defaults"); d != o->end() && d->is_object()) out.defaults = *d;
  // Accepts 0 up to 3.6e6 ms, which is one hour, both ends included, and drops the fraction: 250.7
  // gives 250. A value outside that range leaves delay unset, as a missing one does. Checking
  // first also keeps the cast within what a 64-bit integer can hold.
  if (auto s = o->find("autoSave"); s != o->end() && s->is_number() && s->get<double>() >= 0 &&
                                    s->get<double>() <= 3.6e6)
    out.delay = std::chrono::milliseconds(static_cast<std::int64_t>(s->get<double>()));
  return out;
}

Answer store_load(ArgReader& a) {
  auto file = store_path(a);
  if (!file) return answer_error(file.error());
  auto o = store_options(a);
  auto rid = stores().load(file.value(), o.defaults, o.delay);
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
  auto r = stores().set_aside(file.value(), o.defaults, o.delay);
  if (!r) return answer_error(r.error());
  return answer_json(json{{"rid", r->rid}, {"aside", r->copy.string()}, {"kept", r->kept}});
}

Answer store_get_store(ArgReader& a) {
  auto file = store_path(a);
  if (!file) return answer_error(file.error());
  auto rid = stores().find(file.value());
  // Null, not an error, tells the page that no rid was found for this file.
  return rid ? answer_number(*rid) : answer_null();
}

// Atomic, so calls from different threads still get different ids; the first one handed out is 1.
std::atomic<std::uint64_t> g_listener_ids{0};

Answer emit_event(ArgReader& a) {
  auto name = a.text("event");
  const json* p = a.find("payload");
  a.host().emit(name, p ? *p : json(nullptr));
  return answer_null();
}

}  // namespace

void register_services_commands(Dispatcher& d) {
  // The settings store.
  d.add("plugin:store|load", false, store_load);
  d.add("plugin:store|get_store", false, store_get_store);
  d.add("plugin:store|set_aside", false, store_set_aside);
  d.add("plugin:store|get", false, [](ArgReader& a) {
    // Read in a statement of its own because C++ leaves the evaluation order of call arguments
    // open; this way rid is read before key. The commands below that take both do the same.
    auto rid = a.u32("rid");
    return json_answer(stores().get(rid, a.text("key")));
  });
  d.add("plugin:store|set", false, [](ArgReader& a) {
    auto rid = a.u32("rid");
    auto key = a.text("key");
    return answer_status(stores().set(rid, key, a.value("value")));
  });
  d.add("plugin:store|has", false, [](ArgReader& a) {
    auto rid = a.u32("rid");
    return json_answer(stores().has(rid, a.text("key")));
  });
  d.add("plugin:store|delete", false, [](ArgReader& a) {
    auto rid = a.u32("rid");
    return json_answer(stores().erase(rid, a.text("key")));
  });
  d.add("plugin:store|clear", false, [](ArgReader& a) { return answer_status(stores().clear(a.u32("rid"))); });
  d.add("plugin:store|reset", false, [](ArgReader& a) { return answer_status(stores().reset(a.u32("rid"))); });
  d.add("plugin:store|keys", false, [](ArgReader& a) { return json_answer(stores().keys(a.u32("rid"))); });
  d.add("plugin:store|values", false, [](ArgReader& a) { return json_answer(stores().values(a.u32("rid"))); });
  d.add("plugin:store|entries", false, [](ArgReader& a) { return json_answer(stores().entries(a.u32("rid"))); });
  d.add("plugin:store|length", false, [](ArgReader& a) { return json_answer(stores().length(a.u32("rid"))); });
  d.add("plugin:store|reload", false, [](ArgReader& a) { return answer_status(stores().reload(a.u32("rid"))); });
  d.add("plugin:store|save", false, [](ArgReader& a) { return answer_status(stores().save(a.u32("rid"))); });

  // Paths.
  d.add("plugin:path|resolve_directory", false, [](ArgReader& a) {
    auto dir = resolve_named_directory(a.text("directory"));
    if (!dir) return answer_error(dir.error());
    auto sub = a.opt_text("path");
    // An absolute sub-path replaces the folder, because join_paths starts over from it.
    return answer_text(sub ? join_paths({dir.value(), *sub}) : dir.value());
  });
  d.add("plugin:path|join", false, [](ArgReader& a) { return answer_text(join_paths(a.text_list("paths"))); });
  d.add("plugin:path|resolve", false, [](ArgReader& a) {
    std::error_code ec;
    // absolute puts the working folder in front of a relative path but may leave .. in place,
    // which normalize_path then removes: with /w as the working folder, a and ../b give /w/b.
    fs::path p = fs::absolute(fs::path(join_paths(a.text_list("paths"))), ec);
    if (ec) return answer_error(ec.message());
    return answer_text(normalize_path(p.string()));
  });
  d.add("plugin:path|normalize", false, [](ArgReader& a) { return answer_text(normalize_path(a.text("path"))); });
  d.add("plugin:path|basename", false, [](ArgReader& a) {
    std::string base = path_basename(a.text("path"));
    // The size test is strict: plan.md with .md gives plan, but a file called just .md keeps its
    // name instead of becoming empty.
    if (auto ext = a.opt_text("ext"); ext && base.size() > ext->size() && base.ends_with(*ext))
      base.resize(base.size() - ext->size());
    return answer_text(base);
  });
  d.add("plugin:path|dirname", false, [](ArgReader& a) { return answer_text(path_dirname(a.text("path"))); });
  d.add("plugin:path|extname", false, [](ArgReader& a) { return answer_text(path_extname(a.text("path"))); });
  d.add("plugin:path|is_absolute", false,
        [](ArgReader& a) { return answer_json(json(fs::path(a.text("path")).is_absolute())); });

  // Events: the page keeps its own listeners; an emit goes back to every one.
  d.add("plugin:event|listen", false, [](ArgReader& a) {
    // The name is read but not kept; the answer is only a fresh id for the page's own listener.
    a.text("event");
    return answer_number(++g_listener_ids);
  });
  d.add("plugin:event|unlisten", false, [](ArgReader& a) {
    // listen stored nothing, so there is nothing to remove.
    a.text("event");
    return answer_null();
  });
  d.add("plugin:event|emit", false, emit_event);
  // Shares emit_event, which reads no target, so this is delivered just as a plain emit is.
  d.add("plugin:event|emit_to", false, emit_event);

  // Application facts.
  d.add("plugin:app|name", false, [](ArgReader&) { return answer_text(kProductName); });
  d.add("plugin:app|version", false, [](ArgReader&) { return answer_text(kProductVersion); });
  d.add("plugin:app|identifier", false, [](ArgReader&) { return answer_text(kBundleIdentifier); });
  d.add("plugin:app|shell_version", false, [](ArgReader&) { return answer_text(kProductVersion); });
  d.add("plugin:app|supports_multiple_windows", false, [](ArgReader&) { return answer_json(json(false)); });
  // Answered with null and nothing registered, so remove_listener below has nothing to undo.
  d.add("plugin:app|register_listener", false, [](ArgReader&) { return answer_null(); });
  d.add("plugin:app|remove_listener", false, [](ArgReader&) { return answer_null(); });
}

}  // namespace velto
