/*
 * Counts and cuts UTF-8 text by lead bytes, passing over continuation bytes (10xxxxxx).
 */
#include "index/unicode_ws.hpp"

namespace korvel {

std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::size_t utf8_prefix_bytes(std::string_view text, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Character n starts here, so the first n end before it.
      if (count == n) return i;
      ++count;
    }
  }
  return text.size();
}

}  // namespace korvel
