#pragma once
// The backend's shared state: the pending file of the first launch and the open vault.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "index/cache_reader.hpp"
#include "index/records.hpp"
#include "util/channel.hpp"
#include "util/guarded.hpp"

namespace korvel {

namespace platform {
class FsWatcher;
}

struct StopMessage {};

// The running index watcher of the open vault.
struct VaultWatcher {
  Sender<StopMessage> stop_sender;
  std::unique_ptr<platform::FsWatcher> fs_watcher;

  VaultWatcher(Sender<StopMessage> stop, std::unique_ptr<platform::FsWatcher> fs);
  VaultWatcher(VaultWatcher&&) noexcept;
  VaultWatcher& operator=(VaultWatcher&&) noexcept;
  // Releases the stop sender first, then the file-system watcher.
  ~VaultWatcher();
};

struct VaultState {
  std::filesystem::path root;
  NotesMap notes;
  std::filesystem::path cache_path;
  std::optional<VaultWatcher> watcher;
};

struct AppState {
  Guarded<std::optional<std::string>> pending_file;
  Guarded<std::optional<VaultState>> vault;
  // The records of the vault closed last, whose memory the next opening reads its records into.
  // Nothing reads what they hold. Taken without `vault` held.
  Guarded<RecycledRecords> closed_records;
};

}  // namespace korvel
