#pragma once
// Bringing a vault's notes map up to date with its folder.
#include <filesystem>
#include <string>
#include <vector>

#include "index/records.hpp"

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

}  // namespace korvel
