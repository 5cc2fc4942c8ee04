/*
 * Routes named calls to their handlers and turns the outcome into an answer. dispatch() looks the
 * name up and calls run_handler() on the calling thread or, for a slow command, on a worker pool
 * with its own copies of handler, name and payload. The handler pulls its arguments through an
 * ArgReader, which reports a bad one by throwing ArgError, and run_handler() makes that the error
 * answer. A handler may instead take the reply and answer later; the reader's flag then keeps
 * run_handler() from replying.
 */
#include "commands/dispatcher.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <thread>

#include "core/app_paths.hpp"
#include "core/text.hpp"

namespace velto {

std::vector<std::string> channel_text_messages(std::uint32_t channel, std::string_view text, std::size_t part) {
  std::vector<std::string_view> parts = utf8_pieces(text, part);
  // An empty list would send nothing, so the text itself then goes out as the one closing message.
  if (parts.empty()) parts.push_back(text);
  const std::string head = "{\"channel\":" + std::to_string(channel);
  std::vector<std::string> out;
  out.reserve(parts.size());
  // Only the last piece is marked "text", which tells the page to join: three pieces go as part,
  // part, text.
  for (std::size_t i = 0; i < parts.size(); ++i)
    out.push_back(head + (i + 1 < parts.size() ? ",\"part\":" : ",\"text\":") + json_string(parts[i]) + "}");
  return out;
}


Result<std::filesystem::path> AppHost::data_folder() { return app_data_folder(); }

Answer answer_null() { return {true, "null"}; }
Answer answer_json(const nlohmann::json& value) { return {true, dump(value)}; }
Answer answer_record(const ojson& record) { return {true, dump(record)}; }
Answer answer_text(std::string_view text) { return {true, json_string(text)}; }
Answer answer_number(std::uint64_t n) { return {true, std::to_string(n)}; }
Answer answer_raw(std::string json_text) { return {true, std::move(json_text)}; }
Answer answer_status(const Status& s) { return s ? answer_null() : answer_error(s.error()); }

Answer answer_error(std::string message) { return {false, std::move(message)}; }

std::string command_not_found(const std::string& name) { return "Command " + name + " not found"; }

// The reader keeps references to the payload and host and a pointer to the reply, so it must not
// outlive the handler's call. A handler that answers later takes the reply and copies what it
// needs.
ArgReader::ArgReader(std::string command, const CallPayload& payload, AppHost& host, Reply* reply)
    : command_(std::move(command)), payload_(payload), host_(host), reply_(reply) {}

Reply ArgReader::take_reply() {
  if (!reply_ || taken_) throw std::logic_error("no reply to take for " + command_);
  // The move leaves run_handler()'s own Reply empty; this flag is what stops it from being called
  // there.
  taken_ = true;
  return std::move(*reply_);
}

void ArgReader::fail(const char* key, const std::string& reason) {
  throw ArgError{"invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason};
}

// Absent, null and a payload that is no object all read as nullptr, which the opt_ readers turn
// into "not given". A bytes payload throws even for an optional key.
const json* ArgReader::find(const char* key) {
  if (payload_.bytes)
    fail(key, "command " + command_ + " expected a value for key " + key + " but the IPC call used a bytes payload");
  if (!payload_.value.is_object()) return nullptr;
  auto it = payload_.value.find(key);
  if (it == payload_.value.end() || it->is_null()) return nullptr;
  return &*it;
}

// Unlike find(), a null that is present is returned, so value() can pass it on while text()
// rejects it as a wrong type. fail() does not return, hence no return at the end.
const json& ArgReader::required(const char* key) {
  if (payload_.bytes)
    fail(key, "command " + command_ + " expected a value for key " + key + " but the IPC call used a bytes payload");
  if (payload_.value.is_object()) {
    auto it = payload_.value.find(key);
    if (it != payload_.value.end()) return *it;
  }
  fail(key, "command " + command_ + " missing required key " + key);
}

static std::string type_error(const json& v, const char* expected) {
  return "invalid type: " + describe_value(v) + ", expected " + expected;
}

std::string ArgReader::text(const char* key) {
  const json& v = required(key);
  if (!v.is_string()) fail(key, type_error(v, "a string"));
  return v.get<std::string>();
}

std::optional<std::string> ArgReader::opt_text(const char* key) {
  const json* v = find(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) fail(key, type_error(*v, "a string"));
  return v->get<std::string>();
}

std::shared_ptr<const Secret> ArgReader::opt_secret() {
  const json* v = find("secret");
  if (!v) return nullptr;
  if (!v->is_string()) fail("secret", type_error(*v, "a string"));
  // The parsed value is then only the "" left in the text, so the secret set aside comes first.
  // The JSON string is used when nothing was set aside.
  if (payload_.secret) return payload_.secret;
  return std::make_shared<const Secret>(v->get_ref<const std::string&>());
}

// Range errors and type errors have different wording: for u16, 65536 and -1 are an "invalid
// value", while 1.5 or "7" is an "invalid type". The casts in u16() and u32() rely on `max` having
// been enforced here.
std::uint64_t ArgReader::unsigned_of(const char* key, const json& v, std::uint64_t max, const char* type) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > max) fail(key, "invalid value: " + describe_value(v) + ", expected " + type);
    return n;
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    // The sign is tested first, because a negative number cast to unsigned would turn into a huge
    // one.
    if (n < 0 || static_cast<std::uint64_t>(n) > max)
      fail(key, "invalid value: " + describe_value(v) + ", expected " + type);
    return static_cast<std::uint64_t>(n);
  }
  fail(key, type_error(v, type));
}

std::uint16_t ArgReader::u16(const char* key) {
  return static_cast<std::uint16_t>(unsigned_of(key, required(key), 0xFFFF, "u16"));
}
std::uint32_t ArgReader::u32(const char* key) {
  return static_cast<std::uint32_t>(unsigned_of(key, required(key), 0xFFFFFFFFu, "u32"));
}
std::uint64_t ArgReader::u64(const char* key) { return unsigned_of(key, required(key), UINT64_MAX, "u64"); }
std::uint64_t ArgReader::usize(const char* key) { return unsigned_of(key, required(key), UINT64_MAX, "usize"); }

std::optional<std::uint64_t> ArgReader::opt_u64(const char* key) {
  const json* v = find(key);
  if (!v) return std::nullopt;
  return unsigned_of(key, *v, UINT64_MAX, "u64");
}

// One element that is not a string rejects the whole list, under the list's own key.
static std::vector<std::string> list_of(ArgReader& r, const char* key, const json& v) {
  if (!v.is_array()) r.fail(key, type_error(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    if (!e.is_string()) r.fail(key, type_error(e, "a string"));
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::vector<std::string> ArgReader::text_list(const char* key) { return list_of(*this, key, required(key)); }

std::optional<std::vector<std::string>> ArgReader::opt_text_list(const char* key) {
  const json* v = find(key);
  if (!v) return std::nullopt;
  return list_of(*this, key, *v);
}

json ArgReader::value(const char* key) { return required(key); }

// Takes the number after the prefix, with an optional plus sign: "__CHANNEL__:+7" binds callback
// 7. An empty number, another character or a value above 4294967295 is refused with a text of its
// own, without the "invalid args" wording of fail().
ChannelPtr ArgReader::channel(const char* key) {
  static const std::string prefix = "__CHANNEL__:";
  const json& v = required(key);
  if (!v.is_string()) fail(key, type_error(v, "a string"));
  const std::string& s = v.get_ref<const std::string&>();
  auto bad = [&]() -> ArgError {
    return ArgError{"invalid channel value `" + s + "`, expected a string in the `" + prefix + "ID` format"};
  };
  if (s.compare(0, prefix.size(), prefix) != 0 || s.size() < prefix.size()) throw bad();
  std::string_view rest(s);
  rest.remove_prefix(prefix.size());
  if (!rest.empty() && rest[0] == '+') rest.remove_prefix(1);
  if (rest.empty()) throw bad();
  std::uint64_t n = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') throw bad();
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked at every digit, so `n` is at most 32 bits wide before it is multiplied and cannot
    // overflow, however long the number.
    if (n > 0xFFFFFFFFull) throw bad();
  }
  return host_.channel(static_cast<std::uint32_t>(n));
}

Remote ArgReader::remote(const char* key) {
  auto r = read_remote(required(key));
  if (!r) fail(key, r.error());
  return std::move(r).value();
}

std::optional<Remote> ArgReader::opt_remote(const char* key) {
  if (payload_.bytes) find(key);  // reports the bytes payload
  if (!payload_.value.is_object()) return std::nullopt;
  const json* v = find(key);
  if (!v) return std::nullopt;
  auto r = read_remote(*v);
  if (!r) fail(key, r.error());
  return std::move(r).value();
}

struct Dispatcher::Pool {
  // hardware_concurrency() may return 0 when unknown; the floor of four still gives workers then.
  // Eight hardware threads give sixteen.
  asio::thread_pool pool{std::max(4u, std::thread::hardware_concurrency() * 2)};
};

Dispatcher::Dispatcher() : pool_(std::make_unique<Pool>()) {}
Dispatcher::~Dispatcher() {
  // Waits for queued and running slow commands while the other members still exist.
  if (pool_) pool_->pool.join();
}

void Dispatcher::add(std::string name, bool slow, Handler handler) {
  // Adding a name again replaces its earlier handler.
  table_[std::move(name)] = Entry{slow, std::move(handler)};
}

bool Dispatcher::has(const std::string& name) const { return table_.count(name) != 0; }

void run_handler(const Handler& h, const std::string& name, const CallPayload& payload, AppHost& host,
                 Reply reply) {
  ArgReader reader(name, payload, host, &reply);
  Answer a;
  try {
    a = h(reader);
  } catch (const ArgError& e) {
    a = answer_error(e.message);
  } catch (const std::exception& e) {
    a = answer_error(std::string("internal error: ") + e.what());
  } catch (...) {
    a = answer_error("internal error");
  }
  // Outside the try block, so an exception from the reply itself is not answered with a second
  // reply.
  if (!reader.reply_taken()) reply(std::move(a));
}

bool Dispatcher::dispatch(const std::string& name, CallPayload payload, AppHost& host, Reply reply) {
  auto it = table_.find(name);
  if (it == table_.end()) return false;
  const Entry& e = it->second;
  if (!e.slow) {
    run_handler(e.handler, name, payload, host, std::move(reply));
    return true;
  }
  // The job owns all it uses except `host`, which is held by reference and must live until the job
  // ends; drain() waits for that.
  asio::post(pool_->pool, [h = e.handler, name, payload = std::move(payload), &host, reply = std::move(reply)]() mutable {
    run_handler(h, name, payload, host, [reply = std::move(reply)](Answer a) {
      // On a pool thread nobody could catch an exception from the reply, and it would end the
      // process, so it is dropped here.
      try {
        reply(std::move(a));
      } catch (...) {
      }
    });
  });
  return true;
}

void Dispatcher::add_shutdown(std::function<void()> hook) { shutdown_hooks_.push_back(std::move(hook)); }

void Dispatcher::shutdown() {
  for (auto& h : shutdown_hooks_) {
    // Each hook has its own try, so one that throws does not keep the later ones from running. The
    // hooks stay registered and run again on a second call.
    try {
      h();
    } catch (...) {
    }
  }
}

void Dispatcher::drain() {
  if (pool_) {
    pool_->pool.join();
    // A joined pool runs nothing more, so a new one takes its place for later commands. The swap
    // takes no lock: no slow dispatch may run beside it, and a pool job must not call drain(), as
    // it would wait for itself.
    pool_ = std::make_unique<Pool>();
  }
}

}  // namespace velto
