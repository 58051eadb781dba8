#pragma once
// Bringing a vault's notes map up to date with its folder.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "index/records.hpp"
#include "index/walker.hpp"

namespace korvel {

// What a reconciliation changed.
struct IndexDiff {
  std::vector<NoteIndex> updated;    // records parsed anew (changed or new notes)
  std::vector<std::string> removed;  // paths that left the map
};

// Brings `notes` up to date with the folder: unchanged notes (same size and whole-second mtime)
// keep their records, changed and new ones are parsed, vanished ones leave the map.
void reconcile_index(const std::filesystem::path& root, NotesMap& notes);
IndexDiff reconcile_index_diff(const std::filesystem::path& root, NotesMap& notes);

// The same in two steps, for an opening that walks the folder while the records are still being
// read: the walk asks `unchanged` whether the record it holds for a walked note (path, size,
// mtime) still stands, and parses the note when not; applying the walk to the map then makes
// the same changes as reconcile_index_diff.
struct ReconcileWalk {
  std::vector<std::string> seen;
  std::vector<NoteIndex> parsed;
};
using StillCurrent = std::function<bool(const WalkedNote&)>;
ReconcileWalk walk_for_reconcile(const std::filesystem::path& root, const StillCurrent& unchanged);
IndexDiff apply_reconcile(ReconcileWalk&& walk, NotesMap& notes);

}  // namespace korvel
