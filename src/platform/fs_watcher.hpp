#pragma once
// Recursive file-system watcher of a folder tree. Releasing the watcher stops delivery: once its
// destructor returns, the handler has been released and is never called again.
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "util/result.hpp"

namespace korvel::platform {

enum class FsEventKind {
  Create,    // a file or folder appeared (also every file of a folder created or moved in)
  Modify,    // content or metadata changed
  Remove,    // deleted or moved out of the tree; paths = {root} when the root folder itself went
             // (moved, deleted or replaced): nothing is reported until a folder is back there
  Rename,    // paths = {from, to}, both inside the tree
  Overflow,  // events were lost (also while the root was missing, once it is back);
             // paths = {root}: rescan what matters
};

struct FsEvent {
  FsEventKind kind = FsEventKind::Modify;
  std::vector<std::filesystem::path> paths;  // absolute
};

// Called on the watcher's own thread with an event or an error text.
using FsEventHandler = std::function<void(Result<FsEvent>)>;

class FsWatcher {
 public:
  virtual ~FsWatcher() = default;
};

// Watches `root` and every folder below it (symbolic links are not followed), also folders
// that appear later. When the root goes away the watch waits for a folder at the same path and
// then watches it. Fails when the root cannot be watched, with the system's error text.
Result<std::unique_ptr<FsWatcher>> watch_recursive(const std::filesystem::path& root,
                                                   FsEventHandler handler);

}  // namespace korvel::platform
