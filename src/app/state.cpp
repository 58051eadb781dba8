/*
 * Defines VaultWatcher's special members where FsWatcher is a complete type, which unique_ptr
 * needs in order to delete it.
 */
#include "app/state.hpp"

#include "platform/fs_watcher.hpp"

namespace korvel {

VaultWatcher::VaultWatcher(Sender<StopMessage> stop, std::unique_ptr<platform::FsWatcher> fs)
    : stop_sender(std::move(stop)), fs_watcher(std::move(fs)) {}
VaultWatcher::VaultWatcher(VaultWatcher&&) noexcept = default;
VaultWatcher& VaultWatcher::operator=(VaultWatcher&&) noexcept = default;

// Left to itself, destruction would run against declaration order and free fs_watcher first.
VaultWatcher::~VaultWatcher() {
  stop_sender.reset();
  fs_watcher.reset();
}

}  // namespace korvel
