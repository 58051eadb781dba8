#pragma once
// How the C library's allocator is set up for this program's pattern of memory use.
namespace korvel::platform {

// Called before the program starts its threads; calling it again changes nothing.
//
// Opening a vault parses its records on every core and reads or writes its whole index as one
// text of many megabytes; closing it frees all of that. With the allocator's defaults each of
// the two dozen threads that take part gets an arena of its own, and after the first large text
// is freed the threshold above which a block is mapped on its own rises to that size, so the next
// texts are carved from the arenas too. Every close then leaves freed memory spread over the
// arenas in pieces that the next open does not fit back into, and the resident size grows with
// each close and open. Here blocks of a MiB or more are always mapped alone (their pages go back
// to the system when they are freed), and the arenas are as many as there are cores.
void tune_allocator();

// Hands freed memory back to the system (after a vault was closed).
void release_free_memory();

// Calls tune_allocator() when constructed: a first member of the application object.
struct TunedAllocator {
  TunedAllocator() { tune_allocator(); }
};

}  // namespace korvel::platform
