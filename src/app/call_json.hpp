#pragma once
// The JSON text of a page call, read into a JSON value. A write sends a whole note as one string;
// the JSON library reads strings a character at a time (about 60 ms for a note of 2 MB, on the
// thread that runs the window), so calls are read with the index's strict reader instead, whose
// strings go by runs.
#include <string_view>

#include "util/json.hpp"

namespace korvel {

// The same value as parse_json_bounded<Json>(text): a discarded value for text that is not JSON
// or nests too deep. Text the fast way does not take whole (numbers other than non-negative
// integers, duplicate keys, anything invalid) is left to the JSON library.
Json parse_call_json(std::string_view text);

}  // namespace korvel
