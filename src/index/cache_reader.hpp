#pragma once
// The index cache file read in the one form its writer gives it: fixed key order, no white space,
// the writer's own escapes, records in map order. A file in that form is exactly what a rewrite of
// the map it holds would produce, so an opening that changes nothing need not write it again.
// Anything else (older files, files edited by hand) is left to the strict reader.
#include <functional>
#include <optional>
#include <string_view>

#include "index/records.hpp"

namespace korvel {

// Called with each slice of consecutive records as soon as it is read, on the worker that read
// it; slices do not overlap, and together they hold every record of the file.
using CacheSliceVisitor = std::function<void(const NotesMap& slice)>;

// The map of a cache file in the writer's form, or nothing when the content is in any other form
// or is not a cache file of this version at all (`visit` may have seen some slices then).
std::optional<NotesMap> read_cache_in_writer_form(std::string_view content,
                                                  const CacheSliceVisitor& visit = {});

// Where the "notes" array starts in a content in the writer's form.
inline constexpr std::size_t kCacheListOffset = 21;  // {"version":1,"notes":

// The text of the "notes" array of a content that read_cache_in_writer_form accepted.
std::string_view cache_notes_text(std::string_view content);

}  // namespace korvel
