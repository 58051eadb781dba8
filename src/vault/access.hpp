#pragma once
// Runs a command body on the open vault while holding its lock.
#include <utility>

#include "app/app.hpp"
#include "util/answer.hpp"
#include "util/result.hpp"

namespace korvel {

inline constexpr const char* kNoVaultOpen = "尚未打开知识库";

// `body(VaultState&)` under `AppState.vault`; the lock error or "尚未打开知识库" without running
// it.
template <class F>
auto with_open_vault(App& app, F&& body) -> decltype(body(std::declval<VaultState&>())) {
  auto vault = app.state().vault.lock();
  if (vault.broken()) return fail(kPoisonedLock);
  if (!vault->has_value()) return fail(kNoVaultOpen);
  return std::forward<F>(body)(**vault);
}

// Whether the open vault's folder is still a folder. A command that creates something checks it
// first: moved or deleted from outside, the folder would otherwise be made anew around the one
// new file, while the user's notes lie elsewhere.
Status vault_root_present(const VaultState& vault);

// `with_open_vault` for the commands that create, write or move something in the vault: they
// answer an error naming the folder, and touch nothing, when it is gone.
template <class F>
auto with_vault_for_writing(App& app, F&& body) -> decltype(body(std::declval<VaultState&>())) {
  return with_open_vault(app, [&](VaultState& vault) -> decltype(body(vault)) {
    if (auto present = vault_root_present(vault); !present) return fail(present.error());
    return std::forward<F>(body)(vault);
  });
}

// `with_open_vault` for the queries that answer `when_closed` instead of an error when no vault is
// open.
template <class F>
Result<Answer> with_vault_or(App& app, Json when_closed, F&& body) {
  auto vault = app.state().vault.lock();
  if (vault.broken()) return fail(kPoisonedLock);
  if (!vault->has_value()) return when_closed;
  return std::forward<F>(body)(**vault);
}

}  // namespace korvel
