#include "index/build.hpp"

#include <algorithm>

#include "index/parser.hpp"
#include "index/walker.hpp"
#include "util/parallel_for.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

// The workers' maps as one: each worker built its own, nodes and all, in parallel; here their
// nodes are only relinked, in path order (each taken at the end of the result, which costs no
// search). The map is the same whatever worker found what.
NotesMap merge_sorted(std::vector<NotesMap>& parts) {
  NotesMap notes;
  for (;;) {
    NotesMap* least = nullptr;
    for (auto& part : parts)
      if (!part.empty() && (!least || part.begin()->first < least->begin()->first)) least = &part;
    if (!least) return notes;
    notes.insert(notes.end(), least->extract(least->begin()));
  }
}

}  // namespace

std::vector<std::optional<NoteIndex>> parse_notes(const fs::path& root,
                                                  const std::vector<std::string>& rels) {
  std::vector<std::optional<NoteIndex>> parsed(rels.size());
  parallel_for(rels.size(), [&](std::size_t i) { parsed[i] = parse_note(root, rels[i]); });
  return parsed;
}

NotesMap build_index(const fs::path& root, const SideFiles* side) {
  std::vector<NotesMap> parts(ParallelWalk::workers());
  ParallelWalk(
      root, false,
      [&](std::size_t worker, FoundFile& file) {
        std::optional<NoteIndex> note = file.raw_name_is_rel
                                            ? parse_note_at(file.dir_fd, file.name, file.rel)
                                            : parse_note(root, file.rel);
        if (!note) return;
        std::string key = note->path;
        parts[worker].insert_or_assign(std::move(key), std::move(*note));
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
