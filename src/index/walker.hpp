#pragma once
// The index's walk of a vault's tree: on all cores, built for speed on large vaults. It visits
// the Markdown files the index holds (its skipped names: vault/skipped_names.hpp).
#include <dirent.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vault/skipped_names.hpp"

namespace korvel {

namespace index {
// "md" in any ASCII case.
bool is_md_extension(std::string_view extension);
}  // namespace index

// One indexed file found by the walk: its vault-relative path and its metadata.
struct WalkedNote {
  std::string rel;
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
  bool have_metadata = false;
};

// Every indexed file below `root` (links not followed, skipped names not entered, unreadable
// entries skipped), in no particular order.
std::vector<WalkedNote> walk_indexed_notes(const std::filesystem::path& root);

// One indexed file as the walk meets it: the folder it is in (open), its raw name, its
// vault-relative path and its metadata. The texts are valid only during the call.
struct FoundFile {
  int dir_fd;
  const char* name;
  std::string_view rel;
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
  bool have_metadata = false;
  bool raw_name_is_rel;  // the relative text names the file as it is (no bytes replaced)
};

// Work done on the other files of a tree while the walk lists it, so that they need no walk of
// their own: `visit(dir_fd, name)` runs for every entry that is a regular file or of a kind
// the listing does not tell, whose name `wants`, in every folder below the root whose name and
// whose parents' names are not `is_always_skipped` (so also in the folders the index skips).
struct SideFiles {
  bool (*wants)(std::string_view name) = nullptr;
  std::function<void(int dir_fd, const char* name)> visit;
  // Runs before each walk lists anything (what must stand before the tree is read).
  std::function<void()> before_walk;
  // Runs, on the worker that meets it, for each folder below the root (`rel`: its path from the
  // root as it is on disk, not links): with `listed` right before the walk lists it, else (a
  // folder no walk enters) when its parent's listing names it.
  std::function<void(std::string_view rel, bool listed)> on_folder;
};

// Walks the tree on all cores: folders and slices of large folders are tasks that any worker
// takes; `on_file(worker, file)` runs on the worker that lists the file.
class ParallelWalk {
 public:
  using OnFile = std::function<void(std::size_t, FoundFile&)>;

  ParallelWalk(const std::filesystem::path& root, bool want_metadata, OnFile on_file,
               const SideFiles* side = nullptr)
      : root_(root), want_metadata_(want_metadata), on_file_(std::move(on_file)), side_(side) {}

  // Callers size their per-worker outputs with workers().
  void run();

  static std::size_t workers();

 private:
  // A folder to list; `side_only` for one the index skips, listed for the side files alone. Or,
  // with `dir`, a slice of a large folder's notes (`files`, their names in the folder `rel`),
  // which any worker visits while the folder is still being listed.
  struct Task {
    std::string rel;
    bool side_only = false;
    std::shared_ptr<DIR> dir = nullptr;
    std::vector<std::string> files = {};
  };

  void work(std::size_t worker);
  void list(std::size_t worker, const Task& task);
  // Takes the metadata (when wanted) of the notes `names` of the open folder `dir_fd` and hands
  // each to on_file.
  void visit_files(std::size_t worker, int dir_fd, const std::string& dir_rel,
                   const std::vector<std::string>& names);
  void publish(std::vector<Task>& subdirs);

  const std::filesystem::path& root_;
  bool want_metadata_;
  OnFile on_file_;
  const SideFiles* side_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<Task> tasks_;
  std::size_t active_ = 0;
};

}  // namespace korvel
