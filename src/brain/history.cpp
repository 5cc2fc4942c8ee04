/*
 * Stores agent writes as JSON files and can take one back. record_change files a change under a
 * fresh id, load_history reads the folder back in sorted order, and prune_history uses that order
 * to delete the oldest. undo_change restores the earlier text only while the note still holds what
 * the change wrote, then deletes the record. Of these functions only undo_change takes the
 * HistoryLock itself; the others run without taking it.
 */
#include "brain/history.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>

#include "brain/vault.hpp"
#include "brain/vault_files.hpp"
#include "core/text.hpp"

namespace velto {

namespace fs = std::filesystem;

std::string change_id(std::uint64_t ms, std::size_t path_bytes) {
  // Unsigned arithmetic wraps at 32 bits, and only the path's length counts, so two paths of equal
  // length written in the same millisecond get the same id. For ms 1 and 1 byte, 0x9E3779B1 ^
  // 0x9E37 gives "1-9e37e786".
  std::uint32_t hash = (static_cast<std::uint32_t>(ms) * 0x9E3779B1u) ^ (static_cast<std::uint32_t>(path_bytes) * 0x9E37u);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", hash);
  return std::to_string(ms) + "-" + hex;
}

// Ids are turned into file names by undo_change and prune_history. Without "/" and "." an id can
// only name an entry directly inside the history folder.
bool valid_change_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

ojson change_record(const Change& c) {
  ojson o = ojson::object();
  o["id"] = c.id;
  o["path"] = c.path;
  // Null records that there was no note before the write; undo_change then deletes the note
  // instead of restoring a text.
  o["before"] = c.before ? ojson(*c.before) : ojson(nullptr);
  o["after"] = c.after;
  o["reason"] = c.reason;
  o["origin"] = c.origin;
  o["created"] = c.created;
  return o;
}

std::string change_file_text(const Change& c) {
  // Bytes that are not valid UTF-8 are written as the replacement character; the default handler
  // would throw here.
  return change_record(c).dump(2, ' ', false, ojson::error_handler_t::replace);
}

std::optional<Change> parse_change(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  // A key given twice in the top-level object makes the file no change.
  bool duplicate = false;
  std::set<std::string> keys;
  json::parser_callback_t cb = [&](int depth, json::parse_event_t event, json& parsed) {
    // The parsed object holds a key just once, so a repeated one can only be noticed while
    // parsing. Keys of nested objects have a greater depth and are not checked.
    if (event == json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second)
      duplicate = true;
    return true;
  };
  // The last argument turns exceptions off: broken JSON comes back as a discarded value.
  json v = json::parse(text.begin(), text.end(), cb, false);
  if (v.is_discarded() || duplicate) return std::nullopt;
  auto text_of = [](const json& j, std::string& out) {
    if (!j.is_string()) return false;
    out = j.get<std::string>();
    return true;
  };
  auto before_of = [](const json& j, std::optional<std::string>& out) {
    if (j.is_null()) return true;
    if (!j.is_string()) return false;
    out = j.get<std::string>();
    return true;
  };
  auto created_of = [](const json& j, std::uint64_t& out) {
    // The parser stores plain non-negative integers as unsigned. Negative numbers and fractions
    // are refused, and so is 1.0, which is a float.
    if (j.is_number_unsigned()) {
      out = j.get<std::uint64_t>();
      return true;
    }
    if (j.is_number_integer() && j.get<std::int64_t>() >= 0) {
      out = static_cast<std::uint64_t>(j.get<std::int64_t>());
      return true;
    }
    return false;
  };
  Change c;
  // The array form has the fields in the order change_record writes them, and all seven must be
  // there; "before" may be null.
  if (v.is_array()) {
    if (v.size() != 7) return std::nullopt;
    if (!text_of(v[0], c.id) || !text_of(v[1], c.path) || !before_of(v[2], c.before) || !text_of(v[3], c.after) ||
        !text_of(v[4], c.reason) || !text_of(v[5], c.origin) || !created_of(v[6], c.created))
      return std::nullopt;
    return c;
  }
  if (!v.is_object()) return std::nullopt;
  auto field = [&](const char* key) -> const json* {
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
  };
  const json *id = field("id"), *path = field("path"), *after = field("after"), *reason = field("reason"),
             *origin = field("origin"), *created = field("created"), *before = field("before");
  // In the object form "before" may be missing, which means the same as null. Other keys are
  // ignored.
  if (!id || !path || !after || !reason || !origin || !created) return std::nullopt;
  if (!text_of(*id, c.id) || !text_of(*path, c.path) || !text_of(*after, c.after) || !text_of(*reason, c.reason) ||
      !text_of(*origin, c.origin) || !created_of(*created, c.created))
    return std::nullopt;
  if (before && !before_of(*before, c.before)) return std::nullopt;
  return c;
}

namespace {

// With `create` false a missing folder is an error, which load_history takes as an empty history.
FileResult<Fd> open_history(const fs::path& root, bool create) {
  auto r = open_root(root, false);
  if (!r.ok()) return r;
  return open_folders(r.value.get(), {".velto", "historial"}, create);
}

bool newer_first(const Change& a, const Change& b) {
  if (a.created != b.created) return a.created > b.created;
  // The id breaks ties, so changes of the same millisecond do not depend on the order in which the
  // folder is read.
  return a.id > b.id;
}

}  // namespace

std::vector<Change> load_history(const fs::path& root) {
  std::vector<Change> out;
  auto dir = open_history(root, false);
  if (!dir.ok()) return out;
  // fdopendir takes over the descriptor and closedir closes it, so it gets a duplicate while `dir`
  // goes on owning its own.
  int fd = ::dup(dir.value.get());
  if (fd < 0) return out;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return out;
  }
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    auto text = read_file_at(::dirfd(d), name);
    // Files that cannot be read or are no change are skipped, so one bad file does not hide the
    // rest.
    if (!text.ok()) continue;
    if (auto c = parse_change(text.value)) out.push_back(std::move(*c));
  }
  ::closedir(d);
  std::stable_sort(out.begin(), out.end(), newer_first);
  return out;
}

HistoryLock::HistoryLock(const fs::path& root) {
  auto dir = open_history(root, false);
  if (!dir.ok()) return;
  // The lock belongs to the open file description, which the duplicate shares, so it lasts after
  // `dir` closes its descriptor. If the folder cannot be opened, fd_ stays -1 and the caller goes
  // on without a lock.
  fd_ = ::dup(dir.value.get());
  if (fd_ >= 0) {
    // A signal can interrupt the wait, which is then started again; any other error ends the loop
    // without the lock.
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

HistoryLock::~HistoryLock() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

Status record_change(const fs::path& root, Change& change, std::uint64_t ms) {
  auto base = open_root(root, false);
  if (!base.ok()) return make_error(system_error_text(base.err));
  auto velto = open_folders(base.value.get(), {".velto"}, true);
  if (!velto.ok()) return make_error(system_error_text(velto.err));
  auto hist = open_folders(velto.value.get(), {"historial"}, true);
  if (!hist.ok()) return make_error(system_error_text(hist.err));
  // The temporary file lies beside the history folder, so a reader of the
  // history never sees it; a taken id moves the change to the next millisecond.
  for (int attempt = 0; attempt < 1000; ++attempt, ++ms) {
    // Both fields go into the file's text, so they must be set before change_file_text runs. They
    // keep the last tried values even when the write fails.
    change.created = ms;
    change.id = change_id(ms, change.path.size());
    int err = write_file_atomic(hist.value.get(), change.id + ".json", change_file_text(change), Replace::never,
                                velto.value.get());
    if (err == 0) return {};
    if (err != EEXIST) return make_error(system_error_text(err));
  }
  return make_error(system_error_text(EEXIST));
}

void prune_history(const fs::path& root) {
  std::vector<Change> all = load_history(root);
  if (all.size() <= kHistoryKeep) return;
  auto dir = open_history(root, false);
  if (!dir.ok()) return;
  // The list is newest first, so with 302 changes the entries at 300 and 301 go. Files that did
  // not parse are not in the list and are neither counted nor removed.
  for (std::size_t i = kHistoryKeep; i < all.size(); ++i) {
    // Ids come from the files' contents: only a plain id names a file here.
    if (!valid_change_id(all[i].id)) continue;
    ::unlinkat(dir.value.get(), (all[i].id + ".json").c_str(), 0);
  }
}

Status undo_change(const fs::path& root, const std::string& id) {
  if (!valid_change_id(id)) return make_error("Cambio no válido.");
  if (auto st = check_vault_root(root); !st) return st;
  // Taken before the record and the note are read, so that another holder of the lock cannot write
  // between the check and the restore. The caller must not hold a HistoryLock on this vault
  // already, as flock would wait for that one forever.
  HistoryLock lock(root);
  auto dir = open_history(root, false);
  const std::string gone = "Ese cambio ya no está en el historial.";
  if (!dir.ok()) return make_error(gone);
  auto text = read_file_at(dir.value.get(), id + ".json");
  if (!text.ok()) return make_error(gone);
  auto change = parse_change(text.value);
  if (!change) return make_error(gone);
  // The path comes from the file's contents and is checked like one typed by a user.
  auto path = validate_note_path(change->path);
  if (!path) return make_error(path.error());
  auto current = read_vault_file(root, *path);
  // Only a note that still equals the change's result byte for byte is undone; otherwise later
  // edits would be lost.
  if (!current.ok() || !is_valid_utf8(current.value) || current.value != change->after)
    return make_error("La nota cambió después de este cambio; deshazlo a mano desde la nota.");
  Status st = change->before ? save_note(root, *path, *change->before) : delete_note(root, *path);
  if (!st) return st;
  // The record goes last, so a failed save or delete leaves it in place for another try.
  if (::unlinkat(dir.value.get(), (id + ".json").c_str(), 0) != 0) return make_error(system_error_text(errno));
  return {};
}

}  // namespace velto
