#pragma once
// The index cache file read in the one form its writer gives it: fixed key order, no white space,
// the writer's own escapes, records in map order. A file in that form is exactly what a rewrite of
// the map it holds would produce, so an opening that changes nothing need not write it again.
// Anything else (older files, files edited by hand) is left to the strict reader.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "index/records.hpp"

namespace korvel {

// Called with each slice of consecutive records as soon as it is read, on the worker that read
// it; slices do not overlap, and together they hold every record of the file.
using CacheSliceVisitor = std::function<void(const NotesMap& slice)>;

// The records of an index that was closed, kept for the next reading of an index: a record read
// for a path that one of them held is read into it, its texts and lists overwritten where they
// lie. Reopening a vault then allocates next to nothing for its records, where freeing tens of
// thousands of small blocks and allocating them again on other threads would leave the memory
// pools of the C library a little more cut up at every opening.
class RecycledRecords {
 public:
  RecycledRecords() = default;
  explicit RecycledRecords(NotesMap&& records);

  bool empty() const { return nodes_.empty(); }
  // The record that held `path`, taken (each at most once, from any thread), or an empty handle.
  // `hint` is the caller's cursor: records are mostly asked for in path order.
  NotesMap::node_type take(std::string_view path, std::size_t& hint);

 private:
  std::vector<NotesMap::node_type> nodes_;  // in path order
  std::vector<std::string_view> paths_;     // the nodes' keys, read while nodes move
  std::unique_ptr<std::atomic<bool>[]> taken_;
};

// The map of a cache file in the writer's form, or nothing when the content is in any other form
// or is not a cache file of this version at all (`visit` may have seen some slices then).
// Records of `recycled` are reused for the paths they held.
std::optional<NotesMap> read_cache_in_writer_form(std::string_view content,
                                                  const CacheSliceVisitor& visit = {},
                                                  RecycledRecords* recycled = nullptr);

// Where the "notes" array starts in a content in the writer's form.
inline constexpr std::size_t kCacheListOffset = 21;  // {"version":1,"notes":

// The text of the "notes" array of a content that read_cache_in_writer_form accepted.
std::string_view cache_notes_text(std::string_view content);

}  // namespace korvel
