/*
 * Tells Windows remotes from POSIX ones with an ssh probe and keeps the answer for the life of the
 * process. detect_remote_os checks the target, then the cache, and only then runs ssh. Failures
 * are not stored, so the next call probes again. The lock is not held during the probe: two
 * threads may probe the same remote, and the later answer stays.
 */
#include "ssh/remote_os.hpp"

#include <map>
#include <mutex>

#include "core/process.hpp"
#include "core/text.hpp"
#include "ssh/login_texts.hpp"
#include "ssh/ssh_command.hpp"

namespace velto {
namespace {

struct OsCache {
  std::mutex mu;
  std::map<std::string, RemoteOs> kinds;
};

OsCache& cache() {
  // Never freed, so the mutex and map stay valid for threads still running at exit.
  static OsCache* c = new OsCache();
  return *c;
}

}  // namespace

const char* remote_os_name(RemoteOs os) { return os == RemoteOs::windows ? "windows" : "posix"; }

std::string remote_os_cache_key(const Remote& remote) {
  // No port and an explicit 22 are separate entries: "host:None" and "host:Some(22)".
  return remote.target + ":" + (remote.port ? "Some(" + std::to_string(*remote.port) + ")" : std::string("None"));
}

std::optional<RemoteOs> cached_remote_os(const Remote& remote) {
  auto key = remote_os_cache_key(remote);
  std::lock_guard lk(cache().mu);
  auto it = cache().kinds.find(key);
  if (it == cache().kinds.end()) return std::nullopt;
  return it->second;
}

Result<RemoteOs> detect_remote_os(const Remote& remote) {
  if (auto ok = check_ssh_target(remote.target); !ok) return make_error(ok.error());
  if (auto hit = cached_remote_os(remote)) return *hit;

  SpawnOptions o;
  o.program = "ssh";
  o.args = ssh_args_os_probe(remote);
  auto run = run_probe(o, kRemoteOsProbeLimit, {}, 1 << 20);
  if (!run) return make_error(run.error());
  if (run->timed_out) return make_error(with_detail(login_no_answer_text(remote.target, kRemoteOsProbeLimit), utf8_lossy(run->err)));
  // ssh exits with 255 for its own failures. Other codes are not checked, and the output alone
  // decides.
  if (run->code == 255) {
    std::string err(trim(utf8_lossy(run->err)));
    if (err.empty()) return make_error("No se pudo conectar por ssh");
    return make_error(err);
  }
  RemoteOs os = utf8_lossy(run->out).find("Windows_NT") != std::string::npos ? RemoteOs::windows : RemoteOs::posix;
  remember_remote_os(remote, os);
  return os;
}

void remember_remote_os(const Remote& remote, RemoteOs os) {
  auto key = remote_os_cache_key(remote);
  std::lock_guard lk(cache().mu);
  cache().kinds[key] = os;
}

Result<bool> runs_on_windows(const std::optional<Remote>& remote,
                             const std::function<Result<RemoteOs>(const Remote&)>& kind_of) {
  // Without a remote the answer is false and kind_of is not called.
  if (!remote) return false;
  auto os = kind_of(*remote);
  if (!os) return make_error(os.error());
  return os.value() == RemoteOs::windows;
}

}  // namespace velto
