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
  // For a watch whose folders below the root are added by the caller's own walk of the tree
  // (FolderWatches::by_caller); both may be called from any thread. Watches the folder `dir`
  // (below the root): called before the walk lists it, so that a change after this call is
  // reported and one before it is in the listing.
  virtual void watch_folder(const std::filesystem::path& dir) { (void)dir; }
  // Watches `dir` and every folder below it (a folder the caller's walk does not enter).
  virtual void watch_tree(const std::filesystem::path& dir) { (void)dir; }
};

enum class FolderWatches {
  all_now,    // every folder below the root is watched before watch_recursive returns
  by_caller,  // only the root: the caller adds the folders below it as its walk reaches them
};

// Watches `root` and every folder below it (symbolic links are not followed), also folders
// that appear later. When the root goes away the watch waits for a folder at the same path and
// then watches it (all its folders at once). Fails when the root cannot be watched, with the
// system's error text.
Result<std::unique_ptr<FsWatcher>> watch_recursive(const std::filesystem::path& root,
                                                   FsEventHandler handler,
                                                   FolderWatches folders = FolderWatches::all_now);

}  // namespace korvel::platform
