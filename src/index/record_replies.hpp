#pragma once
// The index records as the Json values that replies and events carry.
#include <span>

#include "index/records.hpp"
#include "util/json.hpp"

namespace korvel {

Json note_link_json(const NoteLink& link);
Json note_index_json(const NoteIndex& note);
Json note_list_json(std::span<const NoteIndex> notes);

}  // namespace korvel
