#include "util/trim.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "util/text.hpp"

namespace korvel {

std::string trim_unicode_space(std::string_view text) {
  std::string valid = to_valid_utf8(text);
  const auto* s = reinterpret_cast<const uint8_t*>(valid.data());
  int32_t length = static_cast<int32_t>(valid.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (!u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(s, begin, prev, c);
    if (!u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return valid.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::string_view trim_ascii_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  auto begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(kSpace);
  return text.substr(begin, end - begin + 1);
}

}  // namespace korvel
