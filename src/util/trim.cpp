/*
 * Measures white space one code point at a time from either end, stopping at the first other
 * character or ill-formed sequence; text of nothing but white space counts in full.
 */
#include "util/trim.hpp"

#include <unicode/utf8.h>

#include "util/text.hpp"

namespace korvel {

std::size_t leading_ws_bytes(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    // Decoding advances a copy, so the character that stops the scan is not counted.
    std::int32_t next = i;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (c < 0 || !is_white_space(static_cast<std::uint32_t>(c))) break;
    i = next;
  }
  return static_cast<std::size_t>(i);
}

std::size_t trailing_ws_bytes(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  auto end = static_cast<std::int32_t>(text.size());
  while (end > 0) {
    std::int32_t prev = end;
    UChar32 c;
    U8_PREV(s, 0, prev, c);
    if (c < 0 || !is_white_space(static_cast<std::uint32_t>(c))) break;
    end = prev;
  }
  return text.size() - static_cast<std::size_t>(end);
}

std::string trim_unicode_space(std::string_view text) {
  // The trimmed view points into this local string, hence the copy returned.
  std::string valid = to_valid_utf8(text);
  return std::string(trim_ws(valid));
}

}  // namespace korvel
