#pragma once
// Unicode White_Space (the characters the index's trimming and "\s" stand for).
#include <cstdint>
#include <string_view>

namespace korvel {

constexpr bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Length in bytes of the white space at the front of valid UTF-8 text.
std::size_t leading_ws_bytes(std::string_view text);
// Length in bytes of the white space at the end of valid UTF-8 text.
std::size_t trailing_ws_bytes(std::string_view text);

inline std::string_view trim_ws(std::string_view text) {
  text.remove_prefix(leading_ws_bytes(text));
  text.remove_suffix(trailing_ws_bytes(text));
  return text;
}

// Number of Unicode scalar values in valid UTF-8 text, and the byte length of its first `n`.
std::size_t utf8_length(std::string_view text);
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t n);

}  // namespace korvel
