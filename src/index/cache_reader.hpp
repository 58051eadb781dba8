#pragma once
// The index cache file read in the one form its writer gives it: fixed key order, no white space,
// the writer's own escapes, records in map order. A file in that form is exactly what a rewrite of
// the map it holds would produce, so an opening that changes nothing need not write it again.
// Anything else (older files, files edited by hand) is left to the strict reader.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "index/records.hpp"

namespace korvel {

// The map of a cache file in the writer's form, or nothing when the content is in any other form
// or is not a cache file of this version at all.
std::optional<NotesMap> read_cache_in_writer_form(std::string_view content);

// Where the "notes" array starts in a content in the writer's form.
inline constexpr std::size_t kCacheListOffset = 21;  // {"version":1,"notes":

// The text of the "notes" array of a content that read_cache_in_writer_form accepted.
std::string_view cache_notes_text(std::string_view content);

// What a reconciliation needs of one record: its path, size and mtime.
struct RecordStamp {
  std::string_view path;
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
};

// The stamps of every record of a content in the writer's form, in file order (paths strictly
// increasing), found by a quick pass that does not read the records; nothing when the content
// does not look like the writer's form, or a path holds an escape. The full read still decides
// whether the content is valid; its records then carry the same stamps.
std::optional<std::vector<RecordStamp>> read_stamps_in_writer_form(std::string_view content);

}  // namespace korvel
