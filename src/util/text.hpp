#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

// Full Unicode lower-casing, independent of the locale. Invalid UTF-8 is lower-cased as U+FFFD.
std::string to_lower_full(std::string_view utf8);
// to_lower_full into `out`, whose content it replaces and whose capacity it keeps, for a caller
// lower-casing many texts with one buffer. `utf8` must not view `out` itself.
void to_lower_full_into(std::string_view utf8, std::string& out);
// Whether to_lower_full(text) contains `needle`, which is lower-cased already. `scratch` holds
// the lower-cased text; a caller asking of many texts keeps one. `text` must not view `scratch`.
bool lower_contains(std::string_view text, std::string_view needle, std::string& scratch);
bool is_valid_utf8(std::string_view bytes);
// Replaces every ill-formed sequence by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);
bool ends_with(std::string_view text, std::string_view suffix);
// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF, no surrogate).
void append_utf8(std::string& out, std::uint32_t cp);

}  // namespace korvel
