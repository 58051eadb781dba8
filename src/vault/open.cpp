#include "vault/open.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <future>
#include <utility>

#include "index/build.hpp"
#include "index/cache.hpp"
#include "index/queries.hpp"
#include "index/records_json.hpp"
#include "index/walker.hpp"
#include "index/watcher.hpp"
#include "settings/config.hpp"
#include "util/parallel_for.hpp"
#include "vault/registry.hpp"
#include "vault/skipped_names.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

// The two forms of our own temporary names: ".korvel-" and ten letters or digits, or sixteen
// hexadecimal digits, then ".tmp".
bool is_our_temp_name(std::string_view name) {
  constexpr std::string_view kPrefix = ".korvel-", kSuffix = ".tmp";
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  std::string_view middle =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  if (middle.size() != 10 && middle.size() != 16) return false;
  for (char c : middle)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// A write killed between creating its temporary file and renaming it leaves the file behind;
// ours that are older than a minute belong to no running write and are removed. Links are not
// followed, and the folders no walk enters are not entered here either. The index's walk of the
// folder does this as it lists each folder: a walk of its own cost as much again.
SideFiles stale_temp_files() {
  const std::time_t cutoff = std::time(nullptr) - 60;
  // Only files bearing our name are stat'ed.
  return {is_our_temp_name,
          [cutoff](int dir_fd, const char* name) {
            struct stat info {};
            if (::fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
                info.st_mtime < cutoff)
              (void)::unlinkat(dir_fd, name, 0);
          },
          {},
          {}};
}

// The vault goes to the top of the registry and becomes the last vault of the settings. The two
// files have nothing to do with each other and each waits for its own sync to the disk: they are
// written at the same time, and both are on disk when this returns.
void record_opened_vault(const std::string& root_text) {
  auto registry = std::async(std::launch::async, [&root_text] {
    fs::path dir = config_dir();
    auto entries = load_vaults(dir);
    record_opening(entries, root_text, rfc3339_now());
    save_vaults(dir, entries);
  });

  AppSettings settings = load_settings();
  settings.last_vault = root_text;
  write_settings(settings);
  registry.get();
}

}  // namespace

NotesMap close_vault(std::optional<VaultState>& vault) {
  if (!vault) return {};
  if (vault->watcher) {
    VaultWatcher watcher = std::move(*vault->watcher);
    vault->watcher.reset();
    watcher.stop_sender.send(StopMessage{});
    // Leaving the scope releases the stop sender, then the file-system watcher.
  }
  NotesMap records = std::move(vault->notes);
  vault.reset();
  return records;
}

void keep_closed_records(App& app, NotesMap&& records) {
  RecycledRecords kept(std::move(records));
  // The records kept before are freed here, outside the lock.
  std::swap(*app.state().closed_records.lock(), kept);
}

namespace {

// The reply's text before its notes list.
std::string opened_vault_head(std::string_view root) {
  std::string head = "{\"root\":";
  write_reply_string(head, root);
  head += ",\"notes\":";
  return head;
}

// Room left in front of the notes list that an opening reads from the cache file: the reply's
// head and its envelope ({"ok":) are written there, so the list is never moved.
constexpr std::size_t kEnvelopeRoom = 6;

}  // namespace

Answer opened_vault_answer(OpenedVault&& opened, const std::string* rel) {
  const std::string head = opened_vault_head(opened.root);
  std::string out = std::move(opened.notes_json);
  std::size_t begin = 0;
  if (opened.notes_begin >= head.size()) {
    begin = opened.notes_begin - head.size();
    out.replace(begin, head.size(), head);
  } else {
    out.erase(0, opened.notes_begin);
    out.insert(0, head);
  }
  if (rel) {
    out += ",\"rel\":";
    write_reply_string(out, *rel);
  }
  out += '}';
  return Answer::text_in(std::move(out), begin);
}

Result<OpenedVault> open_vault_at(App& app, const fs::path& root, const std::string& root_text) {
  fs::path cache_path = index_cache_path(fs::path(root_text));
  NotesMap closed;
  {
    auto vault = app.state().vault.lock();
    if (vault.broken()) return fail(kPoisonedLock);
    closed = close_vault(*vault);
  }
  RecycledRecords recycled = std::exchange(*app.state().closed_records.lock(), {});
  if (!closed.empty()) recycled = RecycledRecords(std::move(closed));

  // The root is watched before the index is loaded, and each folder below it by the walk of the
  // load, right before the walk lists it: a change made before a folder's watch began is in its
  // listing, one made after is reported, and the watcher keeps its batches until the vault state
  // below is stored. Watching every folder first would read the whole tree once more before the
  // walk could start. The load runs on this thread: the cache file's text and the reply are
  // blocks of many megabytes, and kept on the one thread that also writes every later reply,
  // they reuse the same memory at every opening instead of leaving it behind in the pool of
  // whichever short-lived thread happened to read them.
  auto watcher =
      start_index_watcher(app, root, IndexWatcherTiming{}, platform::FolderWatches::by_caller);
  platform::FsWatcher* watches = watcher ? watcher->fs_watcher.get() : nullptr;
  // Once the watch stands the opening will succeed: it is recorded while the index loads, as
  // both files are synced to disk and need nothing of the index.
  std::future<void> recording;
  if (watches)
    recording = std::async(std::launch::async, [&root_text] { record_opened_vault(root_text); });
  const std::size_t list_room = opened_vault_head(root_text).size() + kEnvelopeRoom;
  SideFiles sweep = stale_temp_files();
  std::atomic<bool> walked{false};
  if (watches) {
    sweep.before_walk = [&walked] { walked.store(true); };
    sweep.on_folder = [watches, &root](std::string_view rel, bool listed) {
      fs::path dir = root / fs::path(std::string(rel));
      if (listed)
        watches->watch_folder(dir);
      else
        watches->watch_tree(dir);
    };
  }
  OpenedIndex index = load_or_build_index(root, cache_path, list_room, &sweep, &recycled);
  // Every load walks the folder; should one not have, its folders are watched now.
  if (watches && !walked.load()) watches->watch_tree(root);
  // The records the load did not reuse (all of them after a full build) are freed off this
  // command's path.
  if (!recycled.empty())
    run_detached([unused = std::make_shared<RecycledRecords>(std::move(recycled))] {});

  if (recording.valid()) recording.get();
  if (!watcher) return fail("文件监听启动失败：" + watcher.error());
  OpenedVault opened{root_text, std::move(index.notes_json), index.notes_begin};
  {
    auto vault = app.state().vault.lock();
    // On a broken lock the new watcher is dropped with the map, after the lock is released.
    if (vault.broken()) return fail(kPoisonedLock);
    *vault = VaultState{root, std::move(index.notes), cache_path, std::move(*watcher)};
  }
  return opened;
}

}  // namespace korvel
