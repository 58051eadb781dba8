#pragma once
// The index watcher: one thread per open vault that turns file-system reports into updates of
// the notes map and "vault-changed" events.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/state.hpp"
#include "platform/fs_watcher.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace korvel {

// The payload of "vault-changed".
struct VaultChange {
  std::vector<NoteIndex> updated;
  std::vector<std::string> removed;
  std::vector<std::string> canvas_changed;
  std::vector<std::string> graph_changed;
};

Json vault_change_json(const VaultChange& change);
// The same as compact JSON text, byte for byte the dump of vault_change_json, written without
// building the JSON value.
std::string vault_change_text(const VaultChange& change);

using FsEventSender = Sender<platform::FsEvent>;
using FsEventReceiver = Receiver<platform::FsEvent>;

// The watcher's handler: errors are dropped; events go whole into the channel (dropped when the
// index-watcher thread has gone).
void forward_fs_event(const FsEventSender& events, Result<platform::FsEvent> event);

struct IndexWatcherTiming {
  // A batch is processed after this much quiet...
  std::chrono::milliseconds quiet{200};
  // ...or at the latest this long after its first path arrived, so that a file written more
  // often than the quiet period still reaches the index.
  std::chrono::milliseconds max_wait{2000};
};

// What the index-watcher thread shares with the handle that owns it.
struct IndexWatcherLink {
  // Set when the thread's owner is going away.
  std::atomic<bool> stopping{false};
  // The file-system watcher that the open vault holds when it is this thread's vault: until the
  // vault state holding it is stored, the thread keeps its batches instead of dropping them.
  std::atomic<const platform::FsWatcher*> owner{nullptr};
};

// The body of the index-watcher thread. Returns on a stop message, when the event channel closes,
// when `link.stopping` is set or when the vault lock is broken.
void run_index_watcher(Receiver<StopMessage> stop, FsEventReceiver events, App& app,
                       std::filesystem::path root, const IndexWatcherLink& link,
                       IndexWatcherTiming timing = {});

// Starts watching `root` and the index-watcher thread. Dropping the returned VaultWatcher stops
// both and waits for the thread. Fails with the file-system watcher's error text (the caller
// puts its own prefix in front). With FolderWatches::by_caller the caller's walk adds the folders
// below the root through the returned fs_watcher.
Result<VaultWatcher> start_index_watcher(
    App& app, const std::filesystem::path& root, IndexWatcherTiming timing = {},
    platform::FolderWatches folders = platform::FolderWatches::all_now);

// Applies one batch of absolute paths to the open vault (under its lock) and returns what to
// report, or nothing when the batch is dropped. The batch's notes are parsed before the lock is
// taken; under it, a note whose file changed since is parsed again. `report`, when given, receives
// the change as soon as it is known, before the cache file is saved. With `owner`, a vault state
// that does not hold that watcher (not stored yet) leaves the batch to be tried again (`held`), and
// so does a root found missing before the watcher has reported it. When the root is not a folder
// (moved away, deleted, replaced by a file), every note leaves the map. Exposed for tests.
struct BatchOutcome {
  bool lock_broken = false;
  bool held = false;
  std::optional<VaultChange> change;
};
using ReportChange = std::function<void(const VaultChange&)>;
// `before_lock`, when given, is called each time the batch is about to take the lock, its notes
// parsed (for tests).
BatchOutcome process_batch(App& app, const std::filesystem::path& root,
                           const std::vector<std::filesystem::path>& paths, bool overflow,
                           const std::atomic<bool>& stopping, const ReportChange& report = {},
                           const platform::FsWatcher* owner = nullptr,
                           const std::function<void()>& before_lock = {});

}  // namespace korvel
