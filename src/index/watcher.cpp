#include "index/watcher.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <span>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "index/build.hpp"
#include "index/cache.hpp"
#include "index/parser.hpp"
#include "index/reconcile.hpp"
#include "index/record_writer.hpp"
#include "index/records_json.hpp"
#include "util/text.hpp"
#include "vault/paths.hpp"

namespace korvel {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

Json vault_change_json(const VaultChange& change) {
  Json j = Json::object();
  j["updated"] = note_list_json(change.updated);
  j["removed"] = change.removed;
  j["canvas_changed"] = change.canvas_changed;
  j["graph_changed"] = change.graph_changed;
  return j;
}

std::string vault_change_text(const VaultChange& change) {
  std::string out = "{\"updated\":";
  write_note_index(out, std::span<const NoteIndex>(change.updated));
  auto list = [&out](std::string_view key, const std::vector<std::string>& items) {
    out += ",\"";
    out += key;
    out += "\":[";
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out += ',';
      write_reply_string(out, items[i]);
    }
    out += ']';
  };
  list("removed", change.removed);
  list("canvas_changed", change.canvas_changed);
  list("graph_changed", change.graph_changed);
  out += '}';
  return out;
}

void forward_fs_event(const FsEventSender& events, Result<platform::FsEvent> event) {
  if (event) events.send(std::move(*event));
}

namespace {

bool exists_following_links(const fs::path& path, bool& is_dir) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  is_dir = S_ISDIR(st.st_mode);
  return true;
}

bool exists_entry(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 || ::stat(path.c_str(), &st) == 0;
}

bool has_extension(const fs::path& path) {
  const std::string name = path.filename().native();
  std::size_t dot = name.rfind('.');
  return dot != std::string::npos && dot != 0;
}

// Removes the notes below the folder `rel` from the map, appending their paths to `removed`.
void remove_folder_notes(NotesMap& notes, const std::string& rel,
                         std::vector<std::string>& removed) {
  std::string prefix = rel.empty() ? std::string() : rel + '/';
  auto it = notes.lower_bound(prefix);
  while (it != notes.end() && it->first.starts_with(prefix)) {
    removed.push_back(it->first);
    it = notes.erase(it);
  }
}

bool is_folder(const fs::path& path) {
  bool is_dir = false;
  return exists_following_links(path, is_dir) && is_dir;
}

// Whether the open vault is the one whose watcher is `owner` (any vault when there is none).
bool holds_watcher(const VaultState& vault, const platform::FsWatcher* owner) {
  return !owner || (vault.watcher && vault.watcher->fs_watcher.get() == owner);
}

// What tells one state of a file from another without reading it: a file replaced, written or
// touched changes at least one of these.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of a regular file (links followed); nothing for anything else.
std::optional<FileStamp> file_stamp(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{st.st_dev,          st.st_ino,         st.st_size,        st.st_mtim.tv_sec,
                   st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

// A note parsed without the vault lock, and the stamp its file had all through the parse.
struct ParsedAhead {
  FileStamp stamp;
  NoteIndex note;
};
// By vault-relative path.
using NotesAhead = std::unordered_map<std::string, ParsedAhead>;

// Parses the notes among `paths` without the vault lock, so that commands do not wait for a
// large note's parse. A file that changed while it was read is left out.
void parse_ahead(const fs::path& root, const std::vector<fs::path>& paths, NotesAhead& ahead) {
  for (const auto& path : paths) {
    std::string rel = vault_rel_path(root, path);
    if (!ends_with(to_lower_full(rel), ".md")) continue;
    fs::path file = root / fs::path(rel);
    auto before = file_stamp(file);
    if (!before) {
      ahead.erase(rel);
      continue;
    }
    auto note = parse_note(root, rel);
    if (note && file_stamp(file) == before)
      ahead.insert_or_assign(std::move(rel), ParsedAhead{*before, std::move(*note)});
    else
      ahead.erase(rel);
  }
}

// The paths of `ahead` whose files no longer have the stamp they had when parsed.
std::vector<fs::path> changed_since(const fs::path& root, const NotesAhead& ahead) {
  std::vector<fs::path> changed;
  for (const auto& [rel, parsed] : ahead) {
    fs::path file = root / fs::path(rel);
    if (file_stamp(file) != parsed.stamp) changed.push_back(std::move(file));
  }
  return changed;
}

BatchOutcome process_locked(Guarded<std::optional<VaultState>>::Guard& guard, const fs::path& root,
                            const std::vector<fs::path>& paths, bool overflow,
                            const ReportChange& report, const platform::FsWatcher* owner,
                            NotesAhead& ahead);

}  // namespace

BatchOutcome process_batch(App& app, const fs::path& root, const std::vector<fs::path>& paths,
                           bool overflow, const std::atomic<bool>& stopping,
                           const ReportChange& report, const platform::FsWatcher* owner,
                           const std::function<void()>& before_lock) {
  // The notes are read and parsed before the lock is taken; under it, a note whose file is as it
  // was parsed is taken as it is. One that changed meanwhile (the editor saved it again) is
  // parsed again without the lock; one that keeps changing is parsed under the lock on the last
  // try, as the file is then.
  constexpr int kTries = 3;
  NotesAhead ahead;
  parse_ahead(root, paths, ahead);
  for (int attempt = 1;; ++attempt) {
    if (before_lock) before_lock();
    std::vector<fs::path> changed;
    // The owner may drop the watcher while it holds the vault lock: wait in slices so that the
    // thread still sees that it should stop.
    for (;;) {
      if (stopping.load()) return {};
      if (auto guard = app.state().vault.try_lock_for(std::chrono::milliseconds(50))) {
        if (!guard->broken() && attempt < kTries) changed = changed_since(root, ahead);
        if (changed.empty())
          return process_locked(*guard, root, paths, overflow, report, owner, ahead);
        break;  // the lock goes; the changed notes are parsed again without it
      }
    }
    parse_ahead(root, changed, ahead);
  }
}

namespace {

// The record of the note `rel` as its file is now: the one parsed ahead while the file is as it
// was then, else a parse now.
std::optional<NoteIndex> parsed_now(const fs::path& root, const std::string& rel,
                                    NotesAhead& ahead) {
  if (auto it = ahead.find(rel); it != ahead.end()) {
    std::optional<NoteIndex> note;
    if (file_stamp(root / fs::path(rel)) == it->second.stamp) note = std::move(it->second.note);
    ahead.erase(it);
    if (note) return note;
  }
  return parse_note(root, rel);
}

BatchOutcome process_locked(Guarded<std::optional<VaultState>>::Guard& guard, const fs::path& root,
                            const std::vector<fs::path>& paths, bool overflow,
                            const ReportChange& report, const platform::FsWatcher* owner,
                            NotesAhead& ahead) {
  BatchOutcome outcome;
  if (guard.broken()) {
    outcome.lock_broken = true;
    return outcome;
  }
  std::optional<VaultState>& vault = *guard;
  // A vault being opened is stored only after its index is loaded; what its watcher reported
  // meanwhile waits for it. (A closed vault's thread is stopped before another can be stored.)
  if (!vault || !holds_watcher(*vault, owner)) {
    outcome.held = owner != nullptr;
    return outcome;
  }
  if (vault->root != root) return outcome;

  VaultChange change;
  std::unordered_set<std::string> handled;
  std::unordered_set<std::string> removed_set;
  // A root that is no folder any more holds no notes, as a fresh build of it would find. The
  // file-system watcher reports the root itself when it goes, and again (as lost events) when a
  // folder is back there; until it has said so, a batch that finds the root missing waits, as
  // the folder may be back at once (a parent folder moved away and back).
  const bool root_gone = !is_folder(root);
  if (root_gone && owner && std::find(paths.begin(), paths.end(), root) == paths.end()) {
    outcome.held = true;
    return outcome;
  }
  if (root_gone) {
    remove_folder_notes(vault->notes, "", change.removed);
    removed_set.insert(change.removed.begin(), change.removed.end());
  }
  if (overflow && !root_gone) {
    // Reports were lost: compare the whole folder with the map instead.
    IndexDiff diff = reconcile_index_diff(root, vault->notes);
    for (auto& note : diff.updated) {
      handled.insert(note.path);
      change.updated.push_back(std::move(note));
    }
    for (auto& rel : diff.removed) {
      handled.insert(rel);
      removed_set.insert(rel);
      change.removed.push_back(std::move(rel));
    }
  }
  bool folder_notes_removed = false;
  bool any_reportable = overflow;
  for (const auto& path : paths) {
    std::string rel = vault_rel_path(root, path);
    std::string lower = to_lower_full(rel);
    bool exists = exists_entry(path);
    if (!exists) {
      // A folder that was deleted or moved away takes its notes with it.
      std::vector<std::string> gone;
      remove_folder_notes(vault->notes, rel, gone);
      for (auto& r : gone)
        if (removed_set.insert(r).second) {
          change.removed.push_back(std::move(r));
          folder_notes_removed = true;
        }
    }
    if (ends_with(lower, ".md")) {
      any_reportable = true;
      if (handled.contains(rel)) continue;
      fs::path file = root / fs::path(rel);
      bool is_dir = false;
      if (exists_following_links(file, is_dir)) {
        // A note that exists but cannot be read now keeps its record and is not reported.
        if (auto note = parsed_now(root, rel, ahead)) {
          change.updated.push_back(*note);
          vault->notes.insert_or_assign(rel, std::move(*note));
        }
      } else {
        vault->notes.erase(rel);
        if (removed_set.insert(rel).second) change.removed.push_back(rel);
      }
    } else if (ends_with(lower, ".canvas")) {
      any_reportable = true;
      change.canvas_changed.push_back(rel);
    } else if (ends_with(lower, ".graph")) {
      any_reportable = true;
      change.graph_changed.push_back(rel);
    } else if (exists || has_extension(path)) {
      any_reportable = true;
    }
  }
  bool notes_changed = !change.updated.empty() || !change.removed.empty();
  // A batch made only of vanished paths without an extension that held no notes says nothing.
  if (any_reportable || folder_notes_removed || notes_changed) {
    // The page hears of the change first; the cache's content is taken after, still under the
    // lock, so that no later change can be overtaken by this save.
    if (report) report(change);
    outcome.change = std::move(change);
  }
  // The content is taken under the lock; the disk is written without it, so that the next batch
  // and the commands do not wait for it.
  if (notes_changed) save_index_cache_later(vault->notes, vault->cache_path);
  return outcome;
}

}  // namespace

void run_index_watcher(Receiver<StopMessage> stop, FsEventReceiver events, App& app, fs::path root,
                       const IndexWatcherLink& link, IndexWatcherTiming timing) {
  const std::atomic<bool>& stopping = link.stopping;
  std::set<fs::path> pending;
  bool overflow = false;
  std::optional<Clock::time_point> first_arrival;

  auto process = [&]() -> bool {
    std::vector<fs::path> batch(pending.begin(), pending.end());
    bool batch_overflow = overflow;
    pending.clear();
    overflow = false;
    first_arrival.reset();
    BatchOutcome outcome = process_batch(
        app, root, batch, batch_overflow, stopping,
        [&](const VaultChange& change) {
          if (!stopping.load()) app.emit_json_text("vault-changed", vault_change_text(change));
        },
        link.owner.load());
    if (outcome.held) {
      // Tried again, with whatever arrives meanwhile, one quiet period from now even while
      // reports keep arriving.
      pending.insert(batch.begin(), batch.end());
      overflow = overflow || batch_overflow;
      first_arrival = Clock::now() - timing.max_wait + std::min(timing.quiet, timing.max_wait);
    }
    return !outcome.lock_broken;
  };

  for (;;) {
    if (stopping.load()) return;
    bool closed = false;
    if (stop.try_recv(closed)) return;
    auto wait = Clock::duration(timing.quiet);
    if (first_arrival) {
      auto left = *first_arrival + timing.max_wait - Clock::now();
      wait = std::max(Clock::duration::zero(), std::min(wait, left));
    }
    std::optional<platform::FsEvent> event = events.recv_for(wait, closed);
    if (event) {
      if (event->kind == platform::FsEventKind::Overflow) overflow = true;
      for (auto& path : event->paths) {
        bool is_dir = false;
        bool exists = exists_following_links(path, is_dir);
        // Kept: existing files, names with an extension, and names that vanished (a folder that
        // went away must take its notes out of the map).
        if ((exists && !is_dir) || has_extension(path) || !exists_entry(path))
          pending.insert(std::move(path));
      }
      if ((!pending.empty() || overflow) && !first_arrival) first_arrival = Clock::now();
      if (first_arrival && Clock::now() - *first_arrival >= timing.max_wait) {
        if (!process()) return;
      }
      continue;
    }
    if (closed) return;
    if (pending.empty() && !overflow) continue;
    if (!process()) return;
  }
}

namespace {

// What VaultWatcher holds as its file-system watcher: the platform watcher plus the thread that
// consumes its events. Releasing it stops the watcher (closing the thread's event channel) and
// waits for the thread.
class IndexWatcherHandle final : public platform::FsWatcher {
 public:
  IndexWatcherHandle(std::unique_ptr<platform::FsWatcher> watcher,
                     std::shared_ptr<IndexWatcherLink> link)
      : watcher_(std::move(watcher)), link_(std::move(link)) {
    link_->owner.store(this);
  }
  void attach(std::thread thread) { thread_ = std::move(thread); }
  void watch_folder(const fs::path& dir) override { watcher_->watch_folder(dir); }
  void watch_tree(const fs::path& dir) override { watcher_->watch_tree(dir); }
  ~IndexWatcherHandle() override {
    link_->stopping.store(true);
    watcher_.reset();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::unique_ptr<platform::FsWatcher> watcher_;
  std::shared_ptr<IndexWatcherLink> link_;
  std::thread thread_;
};

}  // namespace

Result<VaultWatcher> start_index_watcher(App& app, const fs::path& root, IndexWatcherTiming timing,
                                         platform::FolderWatches folders) {
  auto link = std::make_shared<IndexWatcherLink>();
  auto [event_sender, event_receiver] = make_channel<platform::FsEvent>();
  auto [stop_sender, stop_receiver] = make_channel<StopMessage>();
  auto watcher = platform::watch_recursive(
      root,
      [events = event_sender, link](Result<platform::FsEvent> event) {
        // Once the thread is told to stop nobody reads the channel any more.
        if (!link->stopping.load()) forward_fs_event(events, std::move(event));
      },
      folders);
  event_sender.reset();
  if (!watcher) return fail(watcher.error());
  // The handle exists before the thread, so that the thread knows its owner from the start.
  auto handle = std::make_unique<IndexWatcherHandle>(std::move(*watcher), link);
  handle->attach(std::thread([&app, root, stop = std::move(stop_receiver),
                              events = std::move(event_receiver), link, timing]() mutable {
    run_index_watcher(std::move(stop), std::move(events), app, root, *link, timing);
    // A thread that ended on its own (broken lock) makes the handler drop further events.
    link->stopping.store(true);
  }));
  return VaultWatcher(std::move(stop_sender), std::move(handle));
}

}  // namespace korvel
