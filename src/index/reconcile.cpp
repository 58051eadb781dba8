#include "index/reconcile.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "index/parser.hpp"
#include "index/walker.hpp"

namespace korvel {

namespace fs = std::filesystem;

ReconcileWalk walk_for_reconcile(const fs::path& root, const StillCurrent& unchanged) {
  std::vector<ReconcileWalk> parts(ParallelWalk::workers());
  ParallelWalk(root, true, [&](std::size_t worker, FoundFile& file) {
    ReconcileWalk& part = parts[worker];
    if (!unchanged(file.note)) {
      std::optional<NoteIndex> note = file.raw_name_is_rel
                                          ? parse_note_at(file.dir_fd, file.name, file.note.rel)
                                          : parse_note(root, file.note.rel);
      if (note) part.parsed.push_back(std::move(*note));
    }
    part.seen.push_back(std::move(file.note.rel));
  }).run();
  ReconcileWalk all;
  for (auto& part : parts) {
    for (auto& note : part.parsed) all.parsed.push_back(std::move(note));
    for (auto& rel : part.seen) all.seen.push_back(std::move(rel));
  }
  return all;
}

IndexDiff apply_reconcile(ReconcileWalk&& walk, NotesMap& notes) {
  IndexDiff diff;
  for (auto& note : walk.parsed) {
    diff.updated.push_back(note);
    std::string key = note.path;
    notes.insert_or_assign(std::move(key), std::move(note));
  }
  std::sort(walk.seen.begin(), walk.seen.end());
  for (auto it = notes.begin(); it != notes.end();) {
    if (std::binary_search(walk.seen.begin(), walk.seen.end(), it->first)) {
      ++it;
    } else {
      diff.removed.push_back(it->first);
      it = notes.erase(it);
    }
  }
  std::sort(diff.updated.begin(), diff.updated.end(),
            [](const NoteIndex& a, const NoteIndex& b) { return a.path < b.path; });
  return diff;
}

IndexDiff reconcile_index_diff(const fs::path& root, NotesMap& notes) {
  // Workers only read the map; changes are applied after the walk.
  ReconcileWalk walk = walk_for_reconcile(root, [&](const WalkedNote& found) {
    auto it = notes.find(found.rel);
    return it != notes.end() && found.have_metadata && it->second.size == found.size &&
           it->second.mtime == found.mtime;
  });
  return apply_reconcile(std::move(walk), notes);
}

void reconcile_index(const fs::path& root, NotesMap& notes) {
  (void)reconcile_index_diff(root, notes);
}

}  // namespace korvel
