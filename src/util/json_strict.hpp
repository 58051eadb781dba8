#pragma once
// Strict JSON reading for the program's own files: RFC 8259 text with nothing but white space
// around the value, no byte-order mark, no comments and no key given twice in one object.
#include <optional>
#include <string_view>

#include "util/json.hpp"

namespace korvel {

std::optional<Json> parse_json_strict(std::string_view text);

}  // namespace korvel
