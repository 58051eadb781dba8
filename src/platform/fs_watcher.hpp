#pragma once
// Recursive file-system watcher of a folder tree. Releasing the watcher stops delivery.
namespace korvel::platform {

class FsWatcher {
 public:
  virtual ~FsWatcher() = default;
};

}  // namespace korvel::platform
