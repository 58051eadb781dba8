#pragma once
// Bringing a vault's notes map up to date with its folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "index/records.hpp"
#include "index/walker.hpp"

namespace korvel {

// What a reconciliation changed.
struct IndexDiff {
  std::vector<NoteIndex> updated;    // records parsed anew (changed or new notes)
  std::vector<std::string> removed;  // paths that left the map
};

// The indexed files of a folder with their metadata, as one walk found them: what a
// reconciliation compares a map with. Taking it needs no map, so it can run while one loads.
class FolderScan {
 public:
  struct File {
    std::uint32_t part = 0;  // where its relative path lies: the part's text, from `offset`
    std::uint32_t length = 0;
    std::size_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t mtime = 0;
    std::size_t ordinal = 0;  // 0 to files() - 1, in for_each order
    bool have_metadata = false;
  };

  // `side`, when given, is served by the same walk.
  static FolderScan of(const std::filesystem::path& root, const SideFiles* side = nullptr);

  FolderScan() = default;
  // A copy's lookup table would point into the original.
  FolderScan(const FolderScan&) = delete;
  FolderScan& operator=(const FolderScan&) = delete;
  FolderScan(FolderScan&&) = default;
  FolderScan& operator=(FolderScan&&) = default;

  std::size_t files() const { return count_; }
  std::string_view rel(const File& file) const {
    return std::string_view(parts_[file.part].text).substr(file.offset, file.length);
  }
  // The walked file at `rel` (one of them where names were altered), or null.
  const File* find(std::string_view rel) const;

  template <class Visit>
  void for_each(Visit&& visit) const {
    for (const auto& part : parts_)
      for (const auto& file : part.files) visit(file);
  }

 private:
  // One walking worker's files, their relative paths one after another in `text`.
  struct Part {
    std::string text;
    std::vector<File> files;
  };

  std::vector<Part> parts_;
  std::vector<const File*> table_;  // open addressing by the hash of the path; size a power of 2
  std::size_t count_ = 0;
};

// How many records of `notes` have a walked file in `scan` of the same size and whole-second
// mtime.
std::size_t count_unchanged(const NotesMap& notes, const FolderScan& scan);
// Whether a map of `records` records, `unchanged` of them counted so, holds exactly the walked
// files, none changed: a reconciliation with the scan would then change nothing. (Each record
// found its own walked path; as many files as records leaves no file over, and no two alike.)
bool scan_changes_nothing(const FolderScan& scan, std::size_t records, std::size_t unchanged);

// Brings `notes` up to date with the folder: unchanged notes (same size and whole-second mtime)
// keep their records, changed and new ones are parsed, vanished ones leave the map.
void reconcile_index(const std::filesystem::path& root, NotesMap& notes);
IndexDiff reconcile_index_diff(const std::filesystem::path& root, NotesMap& notes);
// The same against a scan of the folder taken before.
IndexDiff reconcile_with_scan(const std::filesystem::path& root, NotesMap& notes,
                              const FolderScan& scan);

}  // namespace korvel
