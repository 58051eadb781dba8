#pragma once
// The strict reading of "settings.json" text into a JSON value, for the record readers.
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace korvel {

// RFC 8259 JSON with the file's extra rules: no byte-order mark, nothing but whitespace after
// the value, valid UTF-8 without unpaired surrogate escapes, no key twice in one object of a
// record (the env map excepted), no minus sign on sync_interval_minutes, and at most 128 levels
// of nesting.
Result<Json> parse_settings_json(std::string_view bytes);

}  // namespace korvel
