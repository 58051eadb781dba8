#pragma once
#include <string>
#include <string_view>

namespace korvel {

// Full Unicode lower-casing, independent of the locale. Invalid UTF-8 is lower-cased as U+FFFD.
std::string to_lower_full(std::string_view utf8);
bool is_valid_utf8(std::string_view bytes);
// Replaces every ill-formed sequence by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);
bool ends_with(std::string_view text, std::string_view suffix);

}  // namespace korvel
