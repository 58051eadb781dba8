/*
 * Compares a notes map with the files that one parallel walk of the folder found, and updates the
 * map where the two differ. A scan gathers paths, sizes and mtimes per walking worker, then
 * numbers the files and hashes their paths into a table. The reconciliation looks each record up
 * in that table, collects vanished and changed paths, and only then erases the former and parses
 * the latter, so the map is not altered while it is being iterated.
 */
#include "index/reconcile.hpp"

#include <algorithm>
#include <bit>
#include <functional>
#include <optional>

#include "index/build.hpp"
#include "index/walker.hpp"
#include "util/parallel_for.hpp"

namespace korvel {

namespace fs = std::filesystem;

FolderScan FolderScan::of(const fs::path& root, const SideFiles* side) {
  FolderScan scan;
  scan.parts_.resize(ParallelWalk::workers());
  ParallelWalk(
      root, true,
      [&](std::size_t worker, FoundFile& found) {
        Part& part = scan.parts_[worker];
        // The offset is the text's size before the append below; the other way round it would
        // point past the path. Offsets also stay valid when `text` reallocates, which views would
        // not.
        part.files.push_back({static_cast<std::uint32_t>(worker),
                              static_cast<std::uint32_t>(found.rel.size()), part.text.size(),
                              found.size, found.mtime, 0, found.have_metadata});
        part.text += found.rel;
      },
      side)
      .run();
  for (auto& part : scan.parts_)
    for (auto& file : part.files) file.ordinal = scan.count_++;

  // At most half full, so that a probe meets an empty slot soon.
  scan.table_.assign(std::bit_ceil(std::max<std::size_t>(2 * scan.count_, 16)), nullptr);
  // The size is a power of two, so `& mask` wraps a slot: 100 files give 256 slots and mask 255.
  // The stored pointers need the parts' file lists to be final, so the table is filled after the
  // walk.
  const std::size_t mask = scan.table_.size() - 1;
  scan.for_each([&](const File& file) {
    std::size_t slot = std::hash<std::string_view>{}(scan.rel(file)) & mask;
    while (scan.table_[slot]) slot = (slot + 1) & mask;
    scan.table_[slot] = &file;
  });
  return scan;
}

const FolderScan::File* FolderScan::find(std::string_view rel) const {
  // A default-constructed scan has no table; without this check the mask would wrap round and the
  // probe would index an empty vector.
  if (table_.empty()) return nullptr;
  const std::size_t mask = table_.size() - 1;
  for (std::size_t slot = std::hash<std::string_view>{}(rel)&mask; table_[slot];
       slot = (slot + 1) & mask)
    if (this->rel(*table_[slot]) == rel) return table_[slot];
  return nullptr;
}

std::size_t count_unchanged(const NotesMap& notes, const FolderScan& scan) {
  std::size_t same = 0;
  for (const auto& [rel, note] : notes) {
    const FolderScan::File* file = scan.find(rel);
    if (file && file->have_metadata && file->size == note.size && file->mtime == note.mtime) ++same;
  }
  return same;
}

bool scan_changes_nothing(const FolderScan& scan, std::size_t records, std::size_t unchanged) {
  return scan.files() == records && unchanged == records;
}

IndexDiff reconcile_with_scan(const fs::path& root, NotesMap& notes, const FolderScan& scan) {
  // Records that no walked file names leave the map; stale ones are parsed again.
  std::vector<std::string> changed;
  std::vector<std::string> gone;
  std::vector<bool> has_record(scan.files());
  for (const auto& [rel, note] : notes) {
    const FolderScan::File* file = scan.find(rel);
    if (!file) {
      gone.push_back(rel);
      continue;
    }
    has_record[file->ordinal] = true;
    if (!file->have_metadata || note.size != file->size || note.mtime != file->mtime)
      changed.push_back(rel);
  }
  // Walked files that no record took are new, or a second file under an altered name that is
  // compared with the record the first one took.
  scan.for_each([&](const FolderScan::File& file) {
    if (has_record[file.ordinal]) return;
    std::string rel(scan.rel(file));
    auto it = notes.find(rel);
    if (it == notes.end() || !file.have_metadata || it->second.size != file.size ||
        it->second.mtime != file.mtime)
      changed.push_back(std::move(rel));
  });

  IndexDiff diff;
  for (auto& rel : gone) {
    notes.erase(rel);
    diff.removed.push_back(std::move(rel));
  }
  std::vector<std::optional<NoteIndex>> parsed = parse_notes(root, changed);
  for (auto& note : parsed) {
    // A path without a parsed record leaves the map as it is and stays out of the diff.
    if (!note) continue;
    diff.updated.push_back(*note);
    // The key is a string of its own because the note holding the path is moved in the same call.
    std::string key = note->path;
    notes.insert_or_assign(std::move(key), std::move(*note));
  }
  std::sort(diff.updated.begin(), diff.updated.end(),
            [](const NoteIndex& a, const NoteIndex& b) { return a.path < b.path; });
  return diff;
}

IndexDiff reconcile_index_diff(const fs::path& root, NotesMap& notes) {
  return reconcile_with_scan(root, notes, FolderScan::of(root));
}

void reconcile_index(const fs::path& root, NotesMap& notes) {
  (void)reconcile_index_diff(root, notes);
}

}  // namespace korvel
