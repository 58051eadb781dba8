#pragma once
// Trimming by the Unicode White_Space property: the one trimming of the index, the settings, the
// AI exchange and the MCP peers' answers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

// Unicode White_Space (also the characters "\s" stands for in the index's patterns).
constexpr bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Length in bytes of the white space at the front, and at the end, of UTF-8 text. A sequence
// that is not UTF-8 is no white space.
std::size_t leading_ws_bytes(std::string_view text);
std::size_t trailing_ws_bytes(std::string_view text);

// `text` without white space at either end.
inline std::string_view trim_ws(std::string_view text) {
  text.remove_prefix(leading_ws_bytes(text));
  text.remove_suffix(trailing_ws_bytes(text));
  return text;
}

// The same for text that may not be UTF-8: invalid sequences are replaced by U+FFFD first.
std::string trim_unicode_space(std::string_view text);

}  // namespace korvel
