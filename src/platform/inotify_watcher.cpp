// The Linux recursive watcher: one inotify watch per folder, added as folders appear.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/fs_watcher.hpp"
#include "util/file_io.hpp"
#include "util/unique_fd.hpp"

namespace korvel::platform {

namespace {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

// How often the root is looked at: whether it still is the folder being watched (a parent folder
// renamed sends no event of the root's own), and, while it is missing, whether it is back.
constexpr auto kRootCheck = std::chrono::milliseconds(400);

constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;

class InotifyWatcher final : public FsWatcher {
 public:
  InotifyWatcher(fs::path root, FsEventHandler handler, UniqueFd inotify_fd, UniqueFd wake_fd)
      : root_(std::move(root)),
        handler_(std::move(handler)),
        fd_(std::move(inotify_fd)),
        wake_(std::move(wake_fd)) {}

  ~InotifyWatcher() override {
    std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    handler_ = nullptr;
    fd_.reset();
    wake_.reset();
  }

  Status start(FolderWatches folders) {
    {
      std::unique_lock lock(mutex_);
      if (auto watched = watch_root(folders == FolderWatches::all_now); !watched) return watched;
    }
    thread_ = std::thread([this] { run(); });
    return {};
  }

  // The walk's threads add their folders side by side (adding a watch costs the kernel a pass
  // over the folder's entries); the watcher's thread takes the watches in before it handles the
  // next events, which waits for every addition under way: an event of a new watch is handled
  // only once its path is known.
  void watch_folder(const fs::path& dir) override {
    std::shared_lock lock(mutex_);
    int wd = ::inotify_add_watch(fd_.get(), dir.c_str(), kMask);
    if (wd < 0) return;
    std::lock_guard added(added_mutex_);
    added_.emplace_back(wd, dir);
  }

  void watch_tree(const fs::path& dir) override {
    std::unique_lock lock(mutex_);
    take_added();
    if (root_missing_) return;
    if (dir != root_) {
      int wd = ::inotify_add_watch(fd_.get(), dir.c_str(), kMask);
      if (wd < 0) return;
      paths_[wd] = dir;
    }
    std::vector<fs::path> ignored;
    add_children(dir, false, ignored);
  }

 private:
  struct FolderId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FolderId&) const = default;
  };

  // The watches added by watch_folder since the last call become known (mutex_ held alone). While
  // the root is missing nothing below it is watched: its return watches all at once.
  void take_added() {
    std::lock_guard added(added_mutex_);
    for (auto& [wd, dir] : added_) {
      if (root_missing_)
        ::inotify_rm_watch(fd_.get(), wd);
      else
        paths_[wd] = std::move(dir);
    }
    added_.clear();
  }

  // The folder the root path names now (links followed), or nothing.
  std::optional<FolderId> root_folder() const {
    struct stat st {};
    if (::stat(root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return FolderId{st.st_dev, st.st_ino};
  }

  // Watches the root, and every folder below it with `children`.
  Status watch_root(bool children = true) {
    std::optional<FolderId> folder = root_folder();
    int wd = ::inotify_add_watch(fd_.get(), root_.c_str(), kMask & ~IN_DONT_FOLLOW);
    if (wd < 0) return fail(io::error_message(errno));
    paths_[wd] = root_;
    root_id_ = folder;
    std::vector<fs::path> ignored;
    if (children) add_children(root_, false, ignored);
    return {};
  }

  // The root folder was moved, deleted or replaced: the watches follow the old folders, whose
  // paths no longer name them, so they are all dropped and the reader hears that the root went.
  void lose_root() {
    if (root_missing_) return;
    flush_moved_out();
    for (const auto& [wd, path] : paths_) ::inotify_rm_watch(fd_.get(), wd);
    paths_.clear();
    root_missing_ = true;
    deliver(FsEventKind::Remove, {root_});
  }

  // While the root is missing: once a folder stands at its path again, it is watched and the
  // reader is told to compare it with what it holds, as after lost events.
  void check_root() {
    last_root_check_ = Clock::now();
    if (!root_missing_) {
      std::optional<FolderId> now = root_folder();
      if (!now || now != root_id_) lose_root();
      return;
    }
    if (!root_folder()) return;
    if (!watch_root()) return;
    root_missing_ = false;
    deliver(FsEventKind::Overflow, {root_});
  }

  // Watches every folder below `dir`; collects the files found when `report` is set.
  void add_children(const fs::path& dir, bool report, std::vector<fs::path>& found) {
    std::vector<fs::path> pending{dir};
    while (!pending.empty()) {
      fs::path current = std::move(pending.back());
      pending.pop_back();
      DIR* d = ::opendir(current.c_str());
      if (!d) continue;
      while (const dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
          struct stat st {};
          bool known = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
          type = known && S_ISDIR(st.st_mode)   ? DT_DIR
                 : known && S_ISREG(st.st_mode) ? DT_REG
                                                : DT_LNK;
        }
        // Only folders are watched: a file's path is made only when it is to be reported.
        if (type != DT_DIR && !report) continue;
        fs::path child = current / e->d_name;
        if (type == DT_DIR) {
          int wd = ::inotify_add_watch(fd_.get(), child.c_str(), kMask);
          if (wd >= 0) paths_[wd] = child;
          if (report) found.push_back(child);
          pending.push_back(std::move(child));
        } else if (report) {
          found.push_back(std::move(child));
        }
      }
      ::closedir(d);
    }
  }

  void add_folder(const fs::path& dir, std::vector<fs::path>& found) {
    int wd = ::inotify_add_watch(fd_.get(), dir.c_str(), kMask);
    if (wd < 0) return;
    paths_[wd] = dir;
    add_children(dir, true, found);
  }

  // Stops watching `dir` and everything below it (moved out of the tree, or away to be
  // watched again under its new name).
  void drop_folder(const fs::path& dir) {
    const std::string& prefix = dir.native();
    for (auto it = paths_.begin(); it != paths_.end();) {
      const std::string& p = it->second.native();
      bool below = p == prefix ||
                   (p.size() > prefix.size() && p.starts_with(prefix) && p[prefix.size()] == '/');
      if (below) {
        ::inotify_rm_watch(fd_.get(), it->first);
        it = paths_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void deliver(FsEventKind kind, std::vector<fs::path> paths) {
    if (handler_) handler_(FsEvent{kind, std::move(paths)});
  }

  void flush_moved_out() {
    for (auto& [cookie, path] : moved_from_) deliver(FsEventKind::Remove, {path});
    moved_from_.clear();
  }

  void handle(const inotify_event& e) {
    if (e.mask & IN_Q_OVERFLOW) {
      flush_moved_out();
      // Folders may have appeared unseen: watch them now, then tell the reader to rescan.
      std::vector<fs::path> ignored;
      if (!root_missing_) add_children(root_, false, ignored);
      deliver(FsEventKind::Overflow, {root_});
      return;
    }
    auto it = paths_.find(e.wd);
    if (it == paths_.end()) return;
    const bool is_root = it->second == root_;
    if (is_root && (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT))) {
      lose_root();
      return;
    }
    if (e.mask & IN_IGNORED) {
      paths_.erase(it);
      return;
    }
    fs::path path = e.len ? it->second / e.name : it->second;
    bool is_dir = e.mask & IN_ISDIR;
    if (e.mask & IN_MOVED_FROM) {
      if (is_dir) drop_folder(path);
      moved_from_.emplace_back(e.cookie, path);
      return;
    }
    if (e.mask & IN_MOVED_TO) {
      std::vector<fs::path> paths;
      FsEventKind kind = FsEventKind::Create;
      for (auto m = moved_from_.begin(); m != moved_from_.end(); ++m) {
        if (m->first == e.cookie) {
          paths.push_back(std::move(m->second));
          moved_from_.erase(m);
          kind = FsEventKind::Rename;
          break;
        }
      }
      paths.push_back(path);
      if (is_dir) add_folder(path, paths);
      deliver(kind, std::move(paths));
      return;
    }
    if (e.mask & IN_CREATE) {
      std::vector<fs::path> paths{path};
      if (is_dir) add_folder(path, paths);
      deliver(FsEventKind::Create, std::move(paths));
      return;
    }
    if (e.mask & IN_DELETE) {
      deliver(FsEventKind::Remove, {path});
      return;
    }
    // A folder's own removal is reported by its parent (the root's is handled above).
    if (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) return;
    if (e.mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) deliver(FsEventKind::Modify, {path});
  }

  void run() {
    alignas(inotify_event) char buffer[64 * 1024];
    pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    for (;;) {
      // A move's second half arrives right after its first; wait briefly for it before
      // reporting the first half as a move out of the tree.
      int timeout = moved_from_.empty() ? static_cast<int>(kRootCheck.count()) : 20;
      int ready = ::poll(fds, 2, timeout);
      if (ready < 0) {
        if (errno == EINTR) continue;
        if (handler_) handler_(fail(io::error_message(errno)));
        return;
      }
      if (fds[1].revents) return;
      std::unique_lock lock(mutex_);
      take_added();
      if (Clock::now() - last_root_check_ >= kRootCheck) check_root();
      if (ready == 0) {
        flush_moved_out();
        continue;
      }
      lock.unlock();
      ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        if (handler_) handler_(fail(io::error_message(errno)));
        return;
      }
      lock.lock();
      take_added();
      for (char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        handle(*e);
        p += sizeof(inotify_event) + e->len;
      }
    }
  }

  fs::path root_;
  FsEventHandler handler_;
  UniqueFd fd_;
  UniqueFd wake_;
  // Held alone by the watcher's thread over the watches (paths_, root_id_, root_missing_), shared
  // by the caller's walk while it adds a watch and records it in added_.
  std::shared_mutex mutex_;
  std::mutex added_mutex_;
  std::vector<std::pair<int, fs::path>> added_;
  std::unordered_map<int, fs::path> paths_;
  std::optional<FolderId> root_id_;
  bool root_missing_ = false;
  Clock::time_point last_root_check_ = Clock::now();
  std::vector<std::pair<std::uint32_t, fs::path>> moved_from_;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<FsWatcher>> watch_recursive(const fs::path& root, FsEventHandler handler,
                                                   FolderWatches folders) {
  UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd.ok()) return fail(io::error_message(errno));
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.ok()) return fail(io::error_message(errno));
  auto watcher =
      std::make_unique<InotifyWatcher>(root, std::move(handler), std::move(fd), std::move(wake));
  KV_CHECK(watcher->start(folders));
  return std::unique_ptr<FsWatcher>(std::move(watcher));
}

}  // namespace korvel::platform
