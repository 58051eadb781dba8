#pragma once
// The index records read strictly from the cache file's JSON text.
#include <string_view>

#include "index/json_reader.hpp"
#include "index/records.hpp"

namespace korvel {

Result<NoteIndex> read_note_index(JsonReader& in);
Result<Heading> read_heading(JsonReader& in);
Result<NoteLink> read_note_link(JsonReader& in);
Result<BlockId> read_block_id(JsonReader& in);

// Convenience for tests: one record from a whole text.
Result<NoteIndex> read_note_index_text(std::string_view text);

}  // namespace korvel
