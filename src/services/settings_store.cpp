/*
 * Keeps JSON objects in memory under numeric ids and writes each back to its file a while after it
 * changes. An edit takes the state mutex, changes the data and sets a due time; one background
 * thread sleeps until the earliest due time and writes what is ready. The state mutex guards the
 * table, the contents and the flags, and is released before file access. Each store also has a
 * writer mutex, held across the disk write and taken before the state mutex, so code holding the
 * state mutex must not call write_store.
 */
#include "services/settings_store.hpp"

#include "core/system_error.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>

namespace velto {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool is_store_file_name(std::string_view name) {
  if (name == "velto.json" || name == "unsaved-notes.json") return true;
  constexpr std::string_view prefix = "local-chat-", suffix = ".json";
  // The exact length, 11 + 36 + 5 = 52, is tested first, so the prefix and suffix cannot overlap
  // and the 36 characters between them exist.
  if (name.size() != prefix.size() + 36 + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
    return false;
  std::string_view id = name.substr(prefix.size(), 36);
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    // Groups of 8-4-4-4-12 digits put the dashes at 8, 13, 18 and 23; a dash anywhere else fails
    // the hex test.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (dash ? c != '-' : !hex) return false;
  }
  return true;
}

void remove_interrupted_writes(const fs::path& folder) {
  std::error_code ec;
  // A folder that is missing or can't be listed sets ec and ends the loop without a report.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto tmp = name.find(".tmp-");
    if (name.size() < 2 || name[0] != '.' || tmp == std::string::npos) continue;
    // In ".velto.json.tmp-812-0" the marker is at 11, so the 10 characters after the dot,
    // "velto.json", are tested. A name that starts with ".tmp-" gives tmp 0; the length wraps to
    // the whole rest, which is no store name.
    if (!is_store_file_name(std::string_view(name).substr(1, tmp - 1))) continue;
    // A separate error code, so that one failed removal doesn't end the walk over the folder.
    std::error_code rm;
    if (it->is_regular_file(rm)) fs::remove(it->path(), rm);
  }
}

namespace {

// Reads the keys of a JSON text, without building its values, and stops at
// the first key that one object holds twice.
struct RepeatedKeyFinder : json::json_sax_t {
  std::vector<std::unordered_set<std::string>> open;  // the keys seen so far in each open object
  std::optional<std::string> repeated;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  // Each nested object gets its own set, so the same key in a parent and its child, or in two
  // siblings, is no repeat.
  bool start_object(std::size_t) override {
    open.emplace_back();
    return true;
  }
  bool key(string_t& key) override {
    if (open.back().insert(key).second) return true;
    repeated = key;
    // Returning false makes the parser stop at once.
    return false;
  }
  bool end_object() override {
    open.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

// The first key that one object of `text` (valid JSON) holds twice, if any.
std::optional<std::string> repeated_key(const std::string& text) {
  RepeatedKeyFinder finder;
  // The returned bool is not needed: it is false for a found repeat too, and the finder's own
  // field tells which key it was.
  json::sax_parse(text, &finder);
  return finder.repeated;
}

}  // namespace

Result<json> read_store_file(const fs::path& file, RepeatedKeys repeated) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a file that does not exist counts as empty. Other failures, such as a refused
    // permission, must stay errors, or a later save would replace contents nobody has read.
    if (errno == ENOENT) return json::object();
    return make_error("No se pudo leer " + file.string() + ": " + system_error_text(errno));
  }
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close, which may change errno.
      int err = errno;
      ::close(fd);
      return make_error("No se pudo leer " + file.string() + ": " + system_error_text(err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  std::string perr;
  auto parsed = parse_json(text, &perr);
  if (!parsed) return make_error("No se pudo leer " + file.string() + ": " + perr);
  // The registry looks entries up by key, so an array or a bare value at the top is refused even
  // when it is valid JSON.
  if (!parsed->is_object()) return make_error("No se pudo leer " + file.string() + ": not a JSON object");
  // The parse keeps the last value of a repeated key: the file is refused before the first is lost.
  if (repeated == RepeatedKeys::refuse)
    if (auto twice = repeated_key(text))
      return make_error("No se pudo leer " + file.string() + ": the key \"" + *twice + "\" appears twice in one object");
  return std::move(*parsed);
}

Status write_store_file(const fs::path& file, const json& entries) {
  // Tells apart the temporary files of concurrent writes in this process; the process id in the
  // name does so between processes.
  static std::atomic<unsigned> counter{0};
  auto fail = [&](int err) { return make_error("No se pudo guardar " + file.string() + ": " + system_error_text(err)); };
  std::error_code ec;
  if (file.has_parent_path()) {
    fs::create_directories(file.parent_path(), ec);
    if (ec) return fail(ec.value());
  }
  // A store file the user made read-only is a failed write, not something to replace.
  struct stat st;
  // rename asks for write permission on the folder, not on the file, so it would replace a
  // read-only file without complaint. For the owner the mode bit itself is read, because access()
  // answers yes to root whatever the bits say. A file that does not exist yet passes.
  if (::stat(file.c_str(), &st) == 0 &&
      (st.st_uid == ::geteuid() ? (st.st_mode & S_IWUSR) == 0 : ::access(file.c_str(), W_OK) != 0))
    return fail(EACCES);
  // The name has the form that remove_interrupted_writes looks for, so the two must change
  // together. Staying in the target's folder keeps both names on one file system, which rename
  // needs.
  fs::path tmp = file.parent_path() /
                 ("." + file.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                  std::to_string(counter++));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail(errno);
  // Bytes that are not valid UTF-8 are written as the replacement character; the default handler
  // would throw here instead.
  std::string text = entries.dump(2, ' ', false, json::error_handler_t::replace);
  size_t off = 0;
  while (off < text.size()) {
    // write may take only part of the text, so the loop goes on from the offset reached.
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return fail(err);
    }
    off += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(err);
  }
  // The name moves in one step, so a reader finds either the whole old text or the whole new one.
  // It comes after fsync so that the name does not point at contents that have yet to reach the
  // disk.
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(err);
  }
  return {};
}

// Copies the bytes of `from` into the open descriptor `out`; 0 or the error.
static int copy_bytes(const fs::path& from, int out) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  char buf[65536];
  int err = 0;
  while (!err) {
    ssize_t r = ::read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) err = errno;
    if (r <= 0) break;
    // Writes out the whole block before the next read. An interrupted write leaves the offset as
    // it was and is tried again.
    for (ssize_t off = 0; off < r && !err;) {
      ssize_t w = ::write(out, buf + off, static_cast<size_t>(r - off));
      if (w < 0 && errno != EINTR) err = errno;
      if (w > 0) off += w;
    }
  }
  ::close(in);
  return err;
}

// Tries numbered names until one is free. A hard link shares its contents with the original, which
// works because write_store_file puts a new file in place and does not write into the old one;
// writing in place would change the copy too.
Result<fs::path> copy_aside(const fs::path& file) {
  auto fail = [&](int err) { return make_error("No se pudo apartar " + file.string() + ": " + system_error_text(err)); };
  const std::string stem = file.stem().string() + "-unreadable";
  const std::string ext = file.extension().string();
  for (int n = 1; n < 10000; ++n) {
    fs::path copy = file.parent_path() / (stem + (n == 1 ? "" : "-" + std::to_string(n)) + ext);
    // A hard link keeps the bytes as they are, whatever they are, and fails
    // when the name is taken; a plain exclusive copy where links are refused.
    if (::link(file.c_str(), copy.c_str()) == 0) return copy;
    int err = errno;
    // The name is taken: go on to the next number.
    if (err == EEXIST) continue;
    // These errors mean that a link can't be made here, though a copy still may work; other errors
    // end the attempt.
    if (err != EPERM && err != EXDEV && err != EMLINK && err != ENOTSUP) return fail(err);
    int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Another process may have taken the name since the link was tried.
    if (out < 0 && errno == EEXIST) continue;
    if (out < 0) return fail(errno);
    err = copy_bytes(file, out);
    if (::close(out) != 0 && !err) err = errno;
    if (err) {
      ::unlink(copy.c_str());
      return fail(err);
    }
    return copy;
  }
  return fail(EEXIST);
}

// The file path and the defaults are set before the store is shared and stay as they are, so they
// can be read without a lock. The contents and the flags need the state mutex.
struct StoreRegistry::Store {
  fs::path file;
  std::chrono::milliseconds delay{100};  // auto-save after the last change
  json data = json::object();
  json defaults = json::object();
  std::optional<Clock::time_point> due;  // pending auto-save
  bool unsaved = false;                  // the last write failed: written again at the next change and at quit
  bool told = false;                     // that failure was told (once, until a write succeeds)
  std::mutex write_mu;                   // one writer of the file at a time
};

struct StoreRegistry::State {
  std::mutex mu;
  std::condition_variable cv;
  // Shared pointers let a writer keep using a store after it has let go of the mutex.
  std::map<std::uint32_t, std::shared_ptr<Store>> stores;
  // Raised before use, so the first id is 1.
  std::uint32_t next_id = 0;
  std::chrono::milliseconds delay{100};
  bool stop = false;
  std::function<void(const std::string&)> on_failure;
  std::thread saver;
};

StoreRegistry::StoreRegistry(std::chrono::milliseconds save_delay) : state_(std::make_shared<State>()) {
  state_->delay = save_delay;
  // Started last, once the state and its delay are set, since the thread uses both through this
  // object.
  state_->saver = std::thread([this] { saver_loop(); });
}

StoreRegistry::~StoreRegistry() {
  {
    // The flag is set under the mutex, so the saver can't miss it between its test and its wait.
    // The thread is joined before the flush, which then writes what was still pending or had
    // failed.
    std::lock_guard lk(state_->mu);
    state_->stop = true;
  }
  state_->cv.notify_all();
  state_->saver.join();
  flush();
}

StoreRegistry& StoreRegistry::instance() {
  // Left allocated on purpose, so the destructor and its final flush don't run for this registry.
  // Changes still pending at exit need an explicit flush().
  static StoreRegistry* r = new StoreRegistry();
  return *r;
}

// Writes the store's contents when `only_due` is false or an auto-save is
// pending. The snapshot is taken under the store's writer lock, so a newer
// snapshot is never overtaken by an older one.
Status StoreRegistry::write_store(Store& s, bool only_due) {
  std::lock_guard wl(s.write_mu);
  json snapshot;
  {
    std::lock_guard lk(state_->mu);
    // Tested again here because another writer may have saved the store while this one waited for
    // the writer lock.
    if (only_due && !s.due && !s.unsaved) return {};
    // Cleared before the write, so a change made while the file is being written sets a new due
    // time and gets a write of its own.
    s.due.reset();
    snapshot = s.data;
  }
  Status written = write_store_file(s.file, snapshot);
  std::function<void(const std::string&)> tell;
  {
    std::lock_guard lk(state_->mu);
    s.unsaved = !written;
    if (written) s.told = false;
    else if (!s.told) {
      s.told = true;
      tell = state_->on_failure;
    }
  }
  // Called without the state mutex, so the callback may read or set entries. The writer lock of
  // this store is still held: calling save on it or flush from the callback would deadlock.
  if (tell) tell(written.error());
  return written;
}

void StoreRegistry::on_write_failure(std::function<void(const std::string&)> tell) {
  std::lock_guard lk(state_->mu);
  state_->on_failure = std::move(tell);
}

void StoreRegistry::saver_loop() {
  std::unique_lock lk(state_->mu);
  while (!state_->stop) {
    std::optional<Clock::time_point> next;
    // Finds the earliest due time afresh after each wake, so early wakes and moved due times need
    // no special care. A store whose write failed has no due time and is not retried here until it
    // changes again.
    for (auto& [id, s] : state_->stores)
      if (s->due && (!next || *s->due < *next)) next = s->due;
    if (!next) {
      state_->cv.wait(lk);
      continue;
    }
    if (Clock::now() < *next) {
      state_->cv.wait_until(lk, *next);
      continue;
    }
    std::vector<std::shared_ptr<Store>> ready;
    for (auto& [id, s] : state_->stores)
      if (s->due && *s->due <= Clock::now()) ready.push_back(s);
    // Released because write_store takes this mutex itself, and so that edits don't wait for the
    // disk.
    lk.unlock();
    for (auto& s : ready) {
      auto st = write_store(*s, true);
      if (!st) std::fprintf(stderr, "velto: %s\n", st.error().c_str());
    }
    lk.lock();
  }
}

std::vector<UnwrittenStore> StoreRegistry::flush() {
  std::vector<std::shared_ptr<Store>> all;
  {
    std::lock_guard lk(state_->mu);
    // Only the pointers are gathered under the mutex; write_store locks it again for each store
    // and skips those with nothing to write.
    for (auto& [id, s] : state_->stores) all.push_back(s);
  }
  std::vector<UnwrittenStore> unwritten;
  for (auto& s : all) {
    auto st = write_store(*s, true);
    if (st) continue;
    std::fprintf(stderr, "velto: %s\n", st.error().c_str());
    unwritten.push_back({s->file, st.error()});
  }
  return unwritten;
}

static std::string invalid_rid(std::uint32_t rid) { return "resource id " + std::to_string(rid) + " is invalid"; }

// The caller must hold the state mutex, and go on holding it while it uses the store's contents.
Result<std::shared_ptr<StoreRegistry::Store>> StoreRegistry::lookup(std::uint32_t rid) {
  auto it = state_->stores.find(rid);
  if (it == state_->stores.end()) return make_error(invalid_rid(rid));
  return it->second;
}

// Needs the state mutex. Each change moves the due time on: with a delay of 100 ms, changes at 0
// and 60 ms lead to one write at about 160 ms. The saver is woken to work out its wait again.
void StoreRegistry::changed(Store& s) {
  s.due = Clock::now() + s.delay;
  state_->cv.notify_all();
}

std::optional<std::uint32_t> StoreRegistry::find(const fs::path& file) {
  std::lock_guard lk(state_->mu);
  for (auto& [id, s] : state_->stores)
    if (s->file == file) return id;
  return std::nullopt;
}

// For a file already loaded, the defaults and the delay given here are ignored. The file is read
// without the lock, so two callers may both read it; add then keeps the first store.
Result<std::uint32_t> StoreRegistry::load(const fs::path& file, const json& defaults,
                                          std::optional<std::chrono::milliseconds> save_delay) {
  if (auto id = find(file)) return *id;
  auto data = read_store_file(file);
  if (!data) return make_error(data.error());
  return add(file, defaults, std::move(data).value(), save_delay).first;
}

std::pair<std::uint32_t, bool> StoreRegistry::add(const fs::path& file, const json& defaults, const json& data,
                                                  std::optional<std::chrono::milliseconds> save_delay) {
  auto s = std::make_shared<Store>();
  s->file = file;
  s->defaults = defaults.is_object() ? defaults : json::object();
  s->data = s->defaults;
  // Merges the top level only: defaults {a:1, b:2} with data {b:3} give {a:1, b:3}, and a nested
  // object replaces the default one whole. No save is scheduled, so filled-in defaults reach the
  // file with the next write.
  for (auto& [k, v] : data.items()) s->data[k] = v;
  std::lock_guard lk(state_->mu);
  s->delay = save_delay.value_or(state_->delay);
  for (auto& [id, other] : state_->stores)
    if (other->file == file) return {id, false};  // loaded meanwhile by another caller
  std::uint32_t id = ++state_->next_id;
  state_->stores[id] = std::move(s);
  return {id, true};
}

Result<SetAside> StoreRegistry::set_aside(const fs::path& file, const json& defaults,
                                          std::optional<std::chrono::milliseconds> save_delay) {
  // The copy comes first: if it fails, the file and the registry are left untouched.
  auto copy = copy_aside(file);
  if (!copy) return make_error(copy.error());
  SetAside out;
  out.copy = std::move(copy).value();
  if (auto id = find(file)) {
    out.rid = *id;
    return out;
  }
  // A file whose only fault is a repeated key keeps what it holds.
  auto read = read_store_file(file, RepeatedKeys::keep_last);
  out.kept = read.ok();
  auto [id, added] = add(file, defaults, read ? std::move(read).value() : json::object(), save_delay);
  out.rid = id;
  // A store that another caller registered in the meantime is left as it is and not written here.
  if (added) {
    std::shared_ptr<Store> store;
    {
      std::lock_guard lk(state_->mu);
      store = state_->stores[id];
    }
    // A new store has no due time, so the write has to be forced.
    auto st = write_store(*store, false);
    if (!st) return make_error(st.error());
  }
  return out;
}

Result<json> StoreRegistry::get(std::uint32_t rid, const std::string& key) {
  std::lock_guard lk(state_->mu);
  auto s = lookup(rid);
  if (!s) return make_error(s.error());
  auto it = (*s)->data.find(key);
  // The flag tells a missing key, [null, false], from a stored null, [null, true].
  if (it == (*s)->data.end()) return json::array({nullptr, false});
  return json::array({*it, true});
}

Status StoreRegistry::set(std::uint32_t rid, const std::string& key, const json& value) {
  std::lock_guard lk(state_->mu);
  auto s = lookup(rid);
  if (!s) return make_error(s.error());
  (*s)->data[key] = value;
  changed(**s);
  return {};
}

Result<bool> StoreRegistry::has(std::uint32_t rid, const std::string& key) {
  std::lock_guard lk(state_->mu);
  auto s = lookup(rid);
  if (!s) return make_error(s.error());
  return (*s)->data.contains(key);
}

Result<bool> StoreRegistry::erase(std::uint32_t rid, const std::string& key) {
  std::lock_guard lk(state_->mu);
  auto s = lookup(rid);
  if (!s) return make_error(s.error());
  bool removed = (*s)->data.erase(key) > 0;
  // Erasing a key that isn't there schedules no write.
  if (removed) changed(**s);
  return removed;
}

// Drops the defaults' entries as well; reset is the one that brings them back.
Status StoreRegistry::clear(std::uint32_t rid) {
  std::lock_guard lk(state_->mu);
  auto s = lookup(rid);
  if (!s) return make_error(s.error());
  (*s)->data = json::object();
  changed(**s);
  return {};
}

Status StoreRegistry::reset(std::uint32_t rid) {
  std::lock_guard lk(state_->mu);
  auto s = lookup(rid);
  if (!s) return make_error(s.error());
  (*s)->data = (*s)->defaults;
  changed(**s);
  return {};
}

Result<json> StoreRegistry::keys(std::uint32_t rid) {
  std::lock_guard lk(state_->mu);
  auto s = lookup(rid);
  if (!s) return make_error(s.error());
  json out = json::array();
  for (auto& [k, v] : (*s)->data.items()) out.push_back(k);
  return out;
}

Result<json> StoreRegistry::values(std::uint32_t rid) {
  std::lock_guard lk(state_->mu);
  auto s = lookup(rid);
  if (!s) return make_error(s.error());
  json out = json::array();
  for (auto& [k, v] : (*s)->data.items()) out.push_back(v);
  return out;
}

Result<json> StoreRegistry::entries(std::uint32_t rid) {
  std::lock_guard lk(state_->mu);
  auto s = lookup(rid);
  if (!s) return make_error(s.error());
  json out = json::array();
  for (auto& [k, v] : (*s)->data.items()) out.push_back(json::array({k, v}));
  return out;
}

Result<std::uint64_t> StoreRegistry::length(std::uint32_t rid) {
  std::lock_guard lk(state_->mu);
  auto s = lookup(rid);
  if (!s) return make_error(s.error());
  return static_cast<std::uint64_t>((*s)->data.size());
}

// Takes the file's contents alone, without laying them over the defaults as add does, and drops
// edits still waiting to be saved. A missing file leaves the store empty. If reading fails, the
// contents and the pending save stay as they were.
Status StoreRegistry::reload(std::uint32_t rid) {
  std::shared_ptr<Store> store;
  {
    std::lock_guard lk(state_->mu);
    auto s = lookup(rid);
    if (!s) return make_error(s.error());
    store = *s;
  }
  auto data = read_store_file(store->file);
  if (!data) return make_error(data.error());
  std::lock_guard lk(state_->mu);
  store->data = std::move(data).value();
  store->due.reset();
  return {};
}

// Writes even when nothing has changed, and cancels the pending auto-save. After a failure the
// store is written again at its next change or by flush.
Status StoreRegistry::save(std::uint32_t rid) {
  std::shared_ptr<Store> store;
  {
    std::lock_guard lk(state_->mu);
    auto s = lookup(rid);
    if (!s) return make_error(s.error());
    store = *s;
  }
  return write_store(*store, false);
}

}  // namespace velto
