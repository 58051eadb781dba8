#include "index/reconcile.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "index/parser.hpp"
#include "index/walker.hpp"

namespace korvel {

namespace fs = std::filesystem;

IndexDiff reconcile_index_diff(const fs::path& root, NotesMap& notes) {
  struct Part {
    std::vector<std::string> seen;
    std::vector<NoteIndex> parsed;
  };
  std::vector<Part> parts(ParallelWalk::workers());
  // Workers only read the map; changes are applied after the walk.
  ParallelWalk(root, true, [&](std::size_t worker, FoundFile& file) {
    Part& part = parts[worker];
    auto it = notes.find(file.note.rel);
    bool same = it != notes.end() && file.note.have_metadata && it->second.size == file.note.size &&
                it->second.mtime == file.note.mtime;
    if (!same) {
      std::optional<NoteIndex> note = file.raw_name_is_rel
                                          ? parse_note_at(file.dir_fd, file.name, file.note.rel)
                                          : parse_note(root, file.note.rel);
      if (note) part.parsed.push_back(std::move(*note));
    }
    part.seen.push_back(std::move(file.note.rel));
  }).run();

  IndexDiff diff;
  std::vector<std::string_view> seen;
  for (auto& part : parts) {
    for (auto& note : part.parsed) {
      diff.updated.push_back(note);
      std::string key = note.path;
      notes.insert_or_assign(std::move(key), std::move(note));
    }
    for (const auto& rel : part.seen) seen.push_back(rel);
  }
  std::sort(seen.begin(), seen.end());
  for (auto it = notes.begin(); it != notes.end();) {
    if (std::binary_search(seen.begin(), seen.end(), std::string_view(it->first))) {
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

void reconcile_index(const fs::path& root, NotesMap& notes) {
  (void)reconcile_index_diff(root, notes);
}

}  // namespace korvel
