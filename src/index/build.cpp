#include "index/build.hpp"

#include <algorithm>

#include "index/parser.hpp"
#include "index/walker.hpp"
#include "util/parallel_for.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

// The records of all workers as one map; the map is the same whatever worker found what.
NotesMap merge_sorted(std::vector<std::vector<NoteIndex>>& parts) {
  std::vector<NoteIndex*> all;
  for (auto& part : parts)
    for (auto& note : part) all.push_back(&note);
  std::sort(all.begin(), all.end(),
            [](const NoteIndex* a, const NoteIndex* b) { return a->path < b->path; });
  NotesMap notes;
  for (NoteIndex* note : all) {
    std::string key = note->path;
    notes.insert_or_assign(notes.end(), std::move(key), std::move(*note));
  }
  return notes;
}

}  // namespace

std::vector<std::optional<NoteIndex>> parse_notes(const fs::path& root,
                                                  const std::vector<std::string>& rels) {
  std::vector<std::optional<NoteIndex>> parsed(rels.size());
  parallel_for(rels.size(), [&](std::size_t i) { parsed[i] = parse_note(root, rels[i]); });
  return parsed;
}

NotesMap build_index(const fs::path& root, const SideFiles* side) {
  std::vector<std::vector<NoteIndex>> parts(ParallelWalk::workers());
  ParallelWalk(
      root, false,
      [&](std::size_t worker, FoundFile& file) {
        std::optional<NoteIndex> note = file.raw_name_is_rel
                                            ? parse_note_at(file.dir_fd, file.name, file.rel)
                                            : parse_note(root, file.rel);
        if (note) parts[worker].push_back(std::move(*note));
      },
      side)
      .run();
  return merge_sorted(parts);
}

std::vector<NoteIndex> collect_notes(const NotesMap& notes) {
  std::vector<NoteIndex> out;
  out.reserve(notes.size());
  for (const auto& [path, note] : notes) out.push_back(note);
  return out;
}

}  // namespace korvel
