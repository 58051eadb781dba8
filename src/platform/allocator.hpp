#pragma once
#include <cstddef>

// How the C library's allocator is set up for this program's pattern of memory use.
namespace korvel::platform {

// Opening a vault reads or writes its whole index as a few texts of many megabytes, and every
// list of all notes is one such text again. By default the allocator maps a block that large on
// its own, and adjusts that threshold, and when it gives memory back to the system, with every
// such block freed: from one opening to the next the same texts were either mapped afresh (each
// page faulted in again, the costliest part of a large reply) or carved from the heap between
// records, where the next one no longer fitted and the heap grew. Here blocks up to the
// allocator's largest threshold always come from the heap, and freed memory at the heap's end
// is kept up to the size of a few such texts, so that the next opening and the next list take
// the same memory again.
void keep_large_blocks();

// Asks for the untouched memory of a block of `size` bytes at `data`, reserved for one text of
// many megabytes, to be backed by large pages: a block above the heap's threshold is mapped
// afresh for every such text, and faulting it in a small page at a time costs more than writing
// it. Only advice: smaller blocks, and systems that do not take it, are left as they are.
void prefer_large_pages(void* data, std::size_t size);

// Calls keep_large_blocks() when constructed: a first member of the application object.
struct LargeBlocksKept {
  LargeBlocksKept() { keep_large_blocks(); }
};

}  // namespace korvel::platform
