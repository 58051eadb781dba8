#pragma once
// Building a vault's notes map from its folder.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "index/records.hpp"

namespace korvel {

struct SideFiles;

// Parses every indexed note; never fails (an unreadable root gives an empty map).
// `side`, when given, is served by the same walk.
NotesMap build_index(const std::filesystem::path& root, const SideFiles* side = nullptr);

std::vector<NoteIndex> collect_notes(const NotesMap& notes);

// Parses the given notes, on all cores when there are many; results are in the order of `rels`
// (nothing where a note could not be read).
std::vector<std::optional<NoteIndex>> parse_notes(const std::filesystem::path& root,
                                                  const std::vector<std::string>& rels);

}  // namespace korvel
