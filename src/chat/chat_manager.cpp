#include "chat/chat_manager.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "core/system_error.hpp"
#include "core/text.hpp"

namespace velto {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadBuffer = 8192;
// How long an agent whose output has ended may take to end itself.
constexpr std::chrono::milliseconds kOutputEndGrace{2000};
// How long output still held open by what an ended agent left behind is read.
constexpr std::chrono::milliseconds kLeftoverGrace{1000};
// How long the end report waits for the error reader after the agent was reaped.
constexpr std::chrono::milliseconds kStderrGrace{2000};

// The start of one chat's error output.
struct StderrBuffer {
  std::mutex mu;
  std::condition_variable cv;
  std::string text;
  bool done = false;
};

void collect_agent_stderr(int fd, std::shared_ptr<StderrBuffer> buffer) {
  char piece[kStderrPiece];
  for (;;) {
    ssize_t n = ::read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lk(buffer->mu);
    if (buffer->text.size() < kStderrKeep) buffer->text += utf8_lossy(std::string_view(piece, static_cast<std::size_t>(n)));
  }
  ::close(fd);
  std::lock_guard lk(buffer->mu);
  buffer->done = true;
  buffer->cv.notify_all();
}

// Sends one output line (its line end removed) unless it is blank; false
// once the page can no longer be reached.
bool forward_line(std::string_view line, Channel& channel) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string text = utf8_lossy(line);
  if (is_blank(text)) return true;
  return channel.send_text(text);
}

// Splits `chunk` into lines for the page; false once it can no longer be reached.
bool forward_chunk(std::string_view chunk, std::string& line, Channel& channel) {
  while (!chunk.empty()) {
    auto nl = chunk.find('\n');
    if (nl == std::string_view::npos) {
      line.append(chunk);
      return true;
    }
    line.append(chunk.substr(0, nl + 1));
    chunk.remove_prefix(nl + 1);
    bool ok = forward_line(line, channel);
    line.clear();
    if (!ok) return false;
  }
  return true;
}

// Ends the agent with what it started (its group and descendants when it
// leads a group of its own; an ssh client alone).
void end_agent(Child& child, bool group) {
  if (group) child.kill_tree();
  else child.kill(SIGKILL);
}

// Reads the agent's output until it ends. The chat stays registered (so that
// chat_stop reaches it) until the agent has ended too: an agent that closes
// its output but stays alive cannot answer any more and is ended after
// kOutputEndGrace (`closed_alive`); output that a leftover holds open after
// the agent's end is given up after kLeftoverGrace.
void read_agent_output(int fd, Child& child, bool group, Channel& channel, bool& closed_alive) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  char buf[kReadBuffer];
  std::string line;
  bool forwarding = true;
  bool ended = false;
  std::optional<Clock::time_point> give_up;
  const int pidfd = child.pidfd();
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {pidfd, POLLIN, 0}};
    nfds_t n = (!ended && pidfd >= 0) ? 2 : 1;
    int timeout = -1;
    if (give_up) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*give_up - Clock::now()).count();
      timeout = static_cast<int>(std::max<long long>(left, 0));
    } else if (pidfd < 0) {
      timeout = 50;  // no process descriptor: look at the agent's end now and then
    }
    int r = ::poll(fds, n, timeout);
    if (r < 0 && errno != EINTR) break;
    if (!ended && (pidfd < 0 || (n == 2 && fds[1].revents))) {
      ended = child.poll_exited() != 0;
      if (ended && !give_up) give_up = Clock::now() + kLeftoverGrace;
    }
    if (give_up && Clock::now() >= *give_up) break;
    if (r <= 0 || !fds[0].revents) continue;
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got <= 0) break;
    // Once the page is gone the output is still drained, so the agent never blocks on it.
    if (forwarding) forwarding = forward_chunk(std::string_view(buf, static_cast<std::size_t>(got)), line, channel);
  }
  if (forwarding && !line.empty()) forward_line(line, channel);
  ::close(fd);
  if (!ended && !child.wait_for(kOutputEndGrace)) {
    closed_alive = true;
    end_agent(child, group);
  }
}

void pump_agent_stdout(int fd, ChannelPtr channel, AppHost* host, std::shared_ptr<ChatManager::Sessions> sessions,
                       std::uint32_t id, std::shared_ptr<Child> child, bool group,
                       std::shared_ptr<StderrBuffer> buffer) {
  bool closed_alive = false;
  read_agent_output(fd, *child, group, *channel, closed_alive);
  std::optional<int> code = child->wait();
  sessions->remove(id);  // closes the agent's input
  std::string err;
  {
    std::unique_lock lk(buffer->mu);
    buffer->cv.wait_for(lk, kStderrGrace, [&] { return buffer->done; });
    err = buffer->text;
  }
  json payload = {{"id", id}, {"code", code ? json(*code) : json(nullptr)}, {"stderr", err}};
  if (closed_alive) payload["outputClosed"] = true;
  try {
    host->emit("chat-exit", payload);
  } catch (...) {
  }
  sessions->reader_done();
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

AgentInput::~AgentInput() {
  if (fd_ >= 0) ::close(fd_);
}

Status AgentInput::write(std::string_view data) {
  std::lock_guard lk(mu_);
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(system_error_text(errno));
    if (n == 0) return make_error(system_error_text(EIO));
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

ChatManager::ChatManager() : sessions_(std::make_shared<Sessions>()) {}

ChatManager& ChatManager::instance() {
  static ChatManager* manager = new ChatManager();
  return *manager;
}

Result<std::uint32_t> ChatManager::start(AppHost& host, const ShellCommand& cmd, ChannelPtr on_event) {
  SpawnOptions o;
  o.program = cmd.program;
  o.args = cmd.args;
  o.cwd = cmd.cwd;
  if (!cmd.env_overrides.empty()) o.env = environment_with(cmd.env_overrides);
  o.pipe_stdin = o.pipe_stdout = o.pipe_stderr = true;
  o.new_process_group = cmd.local;
  auto spawned = spawn_process(o);
  if (!spawned) return make_error("No se pudo iniciar el agente: " + spawned.error());
  std::shared_ptr<Child> child = std::move(spawned).value();
  const bool group = cmd.local;
  int in = child->stdin_fd, out = child->stdout_fd, err = child->stderr_fd;
  child->stdin_fd = child->stdout_fd = child->stderr_fd = -1;
  // Every failure from here on closes what was taken and ends the agent again.
  auto abandon = [&](std::string message) -> Result<std::uint32_t> {
    close_fd(in);
    close_fd(out);
    close_fd(err);
    child->kill(SIGKILL, group);
    child->wait();
    return make_error(std::move(message));
  };
  if (in < 0) return abandon("sin stdin");
  auto input = std::make_shared<AgentInput>(in);
  in = -1;
  if (!cmd.stdin_prefix.empty()) {
    if (auto s = input->write(cmd.stdin_prefix); !s) return abandon("No se pudo iniciar el agente: " + s.error());
  }
  if (out < 0) return abandon("sin stdout");
  if (err < 0) return abandon("sin stderr");

  std::uint32_t id = ids_.next();
  sessions_->add(id, ChatSession{child, input, group});
  input.reset();
  auto buffer = std::make_shared<StderrBuffer>();
  try {
    std::thread(collect_agent_stderr, err, buffer).detach();
  } catch (const std::exception& e) {
    sessions_->cancel(id);
    return abandon(e.what());
  }
  err = -1;  // the error reader owns it now
  try {
    std::thread(pump_agent_stdout, out, std::move(on_event), &host, sessions_, id, child, group, buffer).detach();
  } catch (const std::exception& e) {
    sessions_->cancel(id);
    return abandon(e.what());
  }
  return id;
}

Status ChatManager::send(std::uint32_t id, std::string_view line) {
  std::shared_ptr<AgentInput> input;
  if (!sessions_->with(id, [&](ChatSession& s) { input = s.input; })) return make_error("el chat ya terminó");
  // Written outside the table's lock, so that an agent that does not read its
  // input holds up only its own chat; the input stays open until done.
  std::string text(trim_end(line));
  text += '\n';
  return input->write(text);
}

void ChatManager::stop(std::uint32_t id) {
  sessions_->with(id, [](ChatSession& s) { end_agent(*s.child, s.group); });
}

std::size_t ChatManager::live_count() { return sessions_->size(); }

void ChatManager::end_all() {
  sessions_->each([](std::uint32_t, ChatSession& s) { end_agent(*s.child, s.group); });
  sessions_->wait_empty(std::chrono::milliseconds(3000));
}

}  // namespace velto
