#include "vault_open.hpp"

#include <openssl/evp.h>

#include <fmt/format.h>

#include "config.hpp"
#include "vault_registry.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

fs::path cache_path_for(const std::string& root_text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(root_text.data(), root_text.size(), digest, &length, EVP_sha256(), nullptr);
  std::string name;
  for (unsigned int i = 0; i < length; ++i) name += fmt::format("{:02x}", digest[i]);
  return config_dir() / "cache" / "index" / (name + ".json");
}

}  // namespace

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
  fs::path cache_path = cache_path_for(root_text);
  {
    auto vault = app.state().vault.lock();
    if (vault.broken()) return fail(kPoisonedLock);
    close_vault(*vault);
  }

  NotesMap notes;
  Json listed = Json::array();

  {
    auto vault = app.state().vault.lock();
    if (vault.broken()) return fail(kPoisonedLock);
    *vault = VaultState{root, std::move(notes), cache_path, std::nullopt};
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
