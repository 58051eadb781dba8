#pragma once
// Opening and closing the one open vault.
#include <filesystem>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "util/answer.hpp"
#include "util/result.hpp"

namespace korvel {

// What opening a vault answers: its root as the registry names it and its notes, as JSON text:
// `notes_json` from `notes_begin` on (the bytes before are room for the reply around it).
struct OpenedVault {
  std::string root;
  std::string notes_json;
  std::size_t notes_begin = 0;
};

// The reply {root, notes} (and "rel", the opened file's path in the vault, when given), as text,
// written around the notes text where it lies.
Answer opened_vault_answer(OpenedVault&& opened, const std::string* rel = nullptr);

// Closes the previous vault, loads and refreshes the index, starts the watcher, stores the new
// vault, records it in the registry and as the last vault.
Result<OpenedVault> open_vault_at(App& app, const std::filesystem::path& root,
                                  const std::string& root_text);

// Closes the vault in `vault` (the caller holds its lock): the watcher thread gets its stop
// message, then the watcher is released, then the rest of the state. Returns the closed vault's
// records, for keep_closed_records.
NotesMap close_vault(std::optional<VaultState>& vault);

// Keeps the records of a closed vault for the next opening (see RecycledRecords); called without
// the vault's lock held.
void keep_closed_records(App& app, NotesMap&& records);

}  // namespace korvel
