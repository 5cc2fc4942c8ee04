#include "ssh/ssh_master.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/process.hpp"
#include "core/system_error.hpp"
#include "core/text.hpp"
#include "ssh/login_texts.hpp"
#include "ssh/ssh_command.hpp"

namespace velto {

Result<std::unique_ptr<SecretPipe>> SecretPipe::serve(const std::string& dir, std::string_view secret) {
  static std::atomic<unsigned> counter{0};
  std::string path = dir + "/secret-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  ::unlink(path.c_str());  // a leftover of an earlier process with the same pid
  if (::mkfifo(path.c_str(), 0600) != 0) return make_error(system_error_text(errno));
  // Opened for reading too, so that the line can wait in the pipe for the
  // askpass script and opening it never blocks.
  int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    ::unlink(path.c_str());
    return make_error(system_error_text(e));
  }
  auto pipe = std::unique_ptr<SecretPipe>(new SecretPipe(path, fd));
  // The secret, then its line feed: no joined copy is made. Both are in the
  // pipe before anything reads it.
  if (!write_all(fd, secret.data(), secret.size()) || !write_all(fd, "\n", 1))
    return make_error(system_error_text(errno));
  return pipe;
}

SecretPipe::~SecretPipe() {
  ::unlink(path_.c_str());
  ::close(fd_);
}

Status prepare_askpass(const std::string& path) {
  std::string current;
  bool same = false;
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream ss;
      ss << in.rdbuf();
      current = ss.str();
      same = !in.bad() && current == kAskpassScript;
    }
  }
  if (!same) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0700);
    if (fd < 0) return make_error(system_error_text(errno));
    bool ok = write_all(fd, kAskpassScript.data(), kAskpassScript.size());
    int e = errno;
    if (::close(fd) != 0 && ok) {
      ok = false;
      e = errno;
    }
    if (!ok) return make_error(system_error_text(e));
  }
  if (::chmod(path.c_str(), 0700) != 0) return make_error(system_error_text(errno));
  return {};
}

std::string master_error_lines(std::string_view stderr_bytes) {
  std::string text = utf8_lossy(stderr_bytes);
  std::string kept;
  std::size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string::npos ? text.size() : nl;
    std::string_view line(text.data() + pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (line.substr(0, 26) == "Warning: Permanently added") continue;
    if (!first) kept.push_back('\n');
    kept += line;
    first = false;
  }
  return std::string(trim(kept));
}

std::string master_failure_text(std::string_view stderr_bytes, std::optional<int> code) {
  std::string out = master_error_lines(stderr_bytes);
  if (!out.empty()) return out;
  return "ssh terminó " + exit_code_words(code);
}

Result<RemoteOs> open_ssh_master(const Remote& remote, const Secret* secret) {
  if (auto ok = check_ssh_target(remote.target); !ok) return make_error(ok.error());

  // 1. A live master answers the check at once.
  SpawnOptions check = base_ssh_command(remote.port, kControlNo);
  check.args.insert(check.args.end(), {"-O", "check", remote.target});
  auto checked = run_probe(check, kMasterCheckLimit, {}, 1 << 16);
  if (checked && !checked->timed_out && checked->code == 0) return detect_remote_os(remote);

  // 2. No control folder, no master.
  const auto& dir = ssh_control_dir();
  if (!dir) return make_error("no se pudo preparar la carpeta de conexiones ssh");

  // 3. Open one.
  SpawnOptions open = base_ssh_command(remote.port, kControlYes);
  std::unique_ptr<SecretPipe> secret_pipe;
  open.args.insert(open.args.end(), {"-o", "StrictHostKeyChecking=accept-new", "-o"});
  if (!secret) {
    open.args.push_back("BatchMode=yes");
  } else {
    open.args.push_back("NumberOfPasswordPrompts=1");
    std::string askpass = *dir + "/askpass";
    if (auto ok = prepare_askpass(askpass); !ok) return make_error(ok.error());
    auto served = SecretPipe::serve(*dir, secret->view());
    if (!served) return make_error(served.error());
    secret_pipe = std::move(served).value();
    open.env = environment_with(
        {"SSH_ASKPASS=" + askpass, "SSH_ASKPASS_REQUIRE=force", "VELTO_SSH_SECRET_PIPE=" + secret_pipe->path()});
  }
  open.args.push_back(remote.target);
  open.args.push_back("exit");
  auto opened = run_probe(open, kMasterOpenLimit, {}, 1 << 20);
  secret_pipe.reset();  // the connection is made or refused: the secret is not served any more
  if (!opened) return make_error(opened.error());
  if (opened->timed_out) {
    // Connected (ssh's own time-out is far shorter), but the login never ended.
    return make_error(with_detail(login_no_answer_text(remote.target, kMasterOpenLimit), master_error_lines(opened->err)));
  }
  if (opened->code != 0) return make_error(master_failure_text(opened->err, opened->code));

  // 5. The kind, through the master just opened.
  return detect_remote_os(remote);
}

}  // namespace velto
