#include "brain/vault_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/fd.hpp"

namespace velto {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// What a watched folder reports: entries made, removed, moved, written or
// touched, and the folder's own removal or move.
constexpr std::uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                      IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// While the vault folder is missing: the nearest folder above it that exists,
// for the folder on the way to it being made (or that folder going too).
constexpr std::uint32_t kAnchorMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool is_folder(const fs::path& p, bool follow) {
  std::error_code ec;
  return follow ? fs::is_directory(p, ec) : fs::is_directory(fs::symlink_status(p, ec));
}

}  // namespace

struct VaultWatch::Impl {
  fs::path root;
  std::function<bool()> changed;
  WatchTiming timing;
  Fd ino;
  Fd wake;
  std::thread thread;
  std::unordered_map<int, fs::path> folders;  // watch -> folder relative to the root
  int root_watch = -1;
  int anchor_watch = -1;

  // Hidden entries are not notes; the history's folders are the one exception.
  static bool counts(const fs::path& folder, const std::string& name) {
    if (name.empty() || name[0] != '.') return true;
    return folder.empty() && name == ".velto";
  }
  static bool counts_below(const fs::path& folder, const std::string& name) {
    if (folder == ".velto") return name == "historial";
    return counts(folder, name);
  }

  void watch_tree(const fs::path& rel) {
    const fs::path at = rel.empty() ? root : root / rel;
    // The vault folder may be a link to the real one; nothing below it is followed.
    const std::uint32_t mask = kFolderMask | (rel.empty() ? 0 : IN_DONT_FOLLOW);
    const int w = inotify_add_watch(ino.get(), at.c_str(), mask);
    if (w < 0) return;  // gone meanwhile, or out of watches: less is noticed
    folders[w] = rel;
    if (rel.empty()) root_watch = w;
    std::error_code ec;
    for (fs::directory_iterator it(at, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!counts_below(rel, name) || !is_folder(it->path(), false)) continue;
      watch_tree(rel / name);
    }
  }

  void forget_all() {
    for (const auto& [w, _] : folders) inotify_rm_watch(ino.get(), w);
    folders.clear();
    root_watch = -1;
    if (anchor_watch >= 0) inotify_rm_watch(ino.get(), anchor_watch);
    anchor_watch = -1;
  }

  // Watches the vault when it is there, else the nearest folder above it.
  void sync() {
    forget_all();
    if (is_folder(root, true)) {
      watch_tree({});
      if (root_watch >= 0) return;
    }
    for (fs::path up = root.parent_path(); !up.empty(); up = up.parent_path()) {
      if (is_folder(up, true)) {
        anchor_watch = inotify_add_watch(ino.get(), up.c_str(), kAnchorMask);
        return;
      }
      if (up == up.root_path()) return;
    }
  }

  // Reads what is waiting; true when something of the vault changed.
  bool read_events() {
    alignas(inotify_event) char buf[16384];
    const ssize_t n = ::read(ino.get(), buf, sizeof buf);
    if (n <= 0) return false;
    bool seen = false;
    bool resync = false;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      const std::string name = e->len ? std::string(e->name) : std::string();
      if (e->mask & IN_Q_OVERFLOW) {
        seen = resync = true;
        continue;
      }
      if (e->wd == anchor_watch) {
        // Something appeared on the way to the vault folder, or the anchor went.
        resync = true;
        continue;
      }
      auto found = folders.find(e->wd);
      if (found == folders.end()) continue;
      const fs::path rel = found->second;
      if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
        if (e->wd == root_watch) seen = resync = true;
        if (e->mask & IN_IGNORED) folders.erase(found);
        continue;
      }
      if (!counts_below(rel, name)) continue;
      seen = true;
      if ((e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO))) watch_tree(rel / name);
    }
    if (resync) {
      const bool had = root_watch >= 0;
      sync();
      // The vault folder made again counts as a change of all its notes.
      if (!had && root_watch >= 0) seen = true;
    }
    return seen;
  }

  void run() {
    bool pending = false;
    Clock::time_point first{}, last{};
    for (;;) {
      int timeout = -1;
      if (pending) {
        const auto due = std::min(last + timing.quiet, first + timing.most);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
        timeout = left > 0 ? static_cast<int>(left) : 0;
      }
      pollfd fds[2] = {{ino.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
      const int r = ::poll(fds, 2, timeout);
      if (r < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
      if (r > 0 && (fds[0].revents & POLLIN) && read_events()) {
        const auto now = Clock::now();
        if (!pending) first = now;
        last = now;
        pending = true;
        continue;
      }
      if (pending && Clock::now() >= std::min(last + timing.quiet, first + timing.most)) {
        pending = false;
        if (!changed()) return;
      }
    }
  }
};

VaultWatch::VaultWatch(fs::path root, std::function<bool()> changed, WatchTiming timing)
    : impl_(std::make_unique<Impl>()) {
  impl_->root = std::move(root);
  impl_->changed = std::move(changed);
  impl_->timing = timing;
  impl_->ino.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  impl_->wake.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  // Without inotify nothing is noticed; the page still lists the vault at its usual moments.
  if (!impl_->ino || !impl_->wake) return;
  // Watched before the constructor returns: what changes from then on is noticed.
  impl_->sync();
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

VaultWatch::~VaultWatch() {
  if (impl_->thread.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(impl_->wake.get(), &one, sizeof one);
    impl_->thread.join();
  }
}

std::uint32_t VaultWatches::start(fs::path root, ChannelPtr channel) {
  const std::uint32_t id = ids_.next();
  auto watch = std::make_unique<VaultWatch>(std::move(root), [channel] { return channel->send_text("changed"); });
  std::lock_guard lk(mu_);
  watches_[id] = std::move(watch);
  return id;
}

void VaultWatches::stop(std::uint32_t id) {
  std::unique_ptr<VaultWatch> gone;
  {
    std::lock_guard lk(mu_);
    auto it = watches_.find(id);
    if (it == watches_.end()) return;
    gone = std::move(it->second);
    watches_.erase(it);
  }
}

void VaultWatches::stop_all() {
  std::unordered_map<std::uint32_t, std::unique_ptr<VaultWatch>> gone;
  {
    std::lock_guard lk(mu_);
    gone.swap(watches_);
  }
}

VaultWatches& vault_watches() {
  static auto* watches = new VaultWatches();  // never destroyed
  return *watches;
}

}  // namespace velto
