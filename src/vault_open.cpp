#include "vault_open.hpp"

#include "config.hpp"
#include "index/build.hpp"
#include "index/queries.hpp"
#include "index/watcher.hpp"
#include "vault_registry.hpp"

namespace korvel {

namespace fs = std::filesystem;

void close_vault(std::optional<VaultState>& vault) {
  if (!vault) return;
  if (vault->watcher) {
    VaultWatcher watcher = std::move(*vault->watcher);
    vault->watcher.reset();
    watcher.stop_sender.send(StopMessage{});
    // Leaving the scope releases the stop sender, then the file-system watcher.
  }
  vault.reset();
}

Result<Json> open_vault_at(App& app, const fs::path& root, const std::string& root_text) {
  fs::path cache_path = index_cache_path(fs::path(root_text));
  {
    auto vault = app.state().vault.lock();
    if (vault.broken()) return fail(kPoisonedLock);
    close_vault(*vault);
  }

  // The index is loaded and refreshed without the lock.
  std::optional<NotesMap> cached = load_index_cache(cache_path);
  NotesMap notes = cached ? std::move(*cached) : build_index(root);
  reconcile_index(root, notes);
  save_index_cache(notes, cache_path);

  auto watcher = start_index_watcher(app, root);
  if (!watcher) return fail("文件监听启动失败：" + watcher.error());
  Json listed = reply_note_list(notes);

  {
    auto vault = app.state().vault.lock();
    // On a broken lock the new watcher is dropped with the map, after the lock is released.
    if (vault.broken()) return fail(kPoisonedLock);
    *vault = VaultState{root, std::move(notes), cache_path, std::move(*watcher)};
  }

  fs::path dir = config_dir();
  auto entries = load_vaults(dir);
  record_opening(entries, root_text, rfc3339_now());
  save_vaults(dir, entries);

  AppSettings settings = load_settings();
  settings.last_vault = root_text;
  write_settings(settings);

  Json opened = Json::object();
  opened["root"] = root_text;
  opened["notes"] = std::move(listed);
  return opened;
}

}  // namespace korvel
