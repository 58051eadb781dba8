#include "util/text.hpp"

#include <unicode/casemap.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace korvel {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Whether the eight bytes at `p` are all ASCII.
bool ascii_word(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & kHighBits) == 0;
}

bool is_ascii(std::string_view bytes) {
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8)
    if (!ascii_word(bytes.data() + i)) return false;
  for (; i < bytes.size(); ++i)
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
  return true;
}

// Full lower-casing of valid UTF-8 in the root locale into `out`; false when ICU fails.
bool lower_valid_utf8(std::string_view input, std::string& out) {
  // The callbacks of resize_and_overwrite answer the size asked for: the `n` they are given can
  // be the larger capacity of a new allocation (GCC 12's library).
  auto grow = [&out](std::size_t size) {
    out.resize_and_overwrite(size, [size](char*, std::size_t) { return size; });
  };
  grow(input.size() + 16);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n =
        icu::CaseMap::utf8ToLower("", 0, input.data(), static_cast<int32_t>(input.size()),
                                  out.data(), static_cast<int32_t>(out.size()), nullptr, status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      grow(static_cast<std::size_t>(n));
      continue;
    }
    if (U_FAILURE(status)) return false;
    out.resize(static_cast<std::size_t>(n));
    return true;
  }
  return false;
}

}  // namespace

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  int32_t length = static_cast<int32_t>(bytes.size());
  int32_t i = 0;
  while (i < length) {
    // Runs of ASCII, the bulk of most notes, are passed over eight bytes at a time.
    if (length - i >= 8 && ascii_word(bytes.data() + i)) {
      i += 8;
      continue;
    }
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  int32_t length = static_cast<int32_t>(bytes.size());
  int32_t i = 0;
  while (i < length) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(bytes.substr(start, i - start));
  }
  return out;
}

namespace {

// Lower-cases the ASCII letters of `text` into `out`, every other byte as it is.
void ascii_lower_into(std::string_view text, std::string& out) {
  out.resize_and_overwrite(text.size(), [text](char* p, std::size_t) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      p[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return text.size();
  });
}

}  // namespace

void to_lower_full_into(std::string_view utf8, std::string& out) {
  if (is_ascii(utf8)) {
    ascii_lower_into(utf8, out);
    return;
  }
  if (is_valid_utf8(utf8)) {
    if (!lower_valid_utf8(utf8, out)) out.assign(utf8);
    return;
  }
  std::string input = to_valid_utf8(utf8);
  if (!lower_valid_utf8(input, out)) out = std::move(input);
}

std::string to_lower_full(std::string_view utf8) {
  std::string out;
  to_lower_full_into(utf8, out);
  return out;
}

bool lower_contains(std::string_view text, std::string_view needle, std::string& scratch) {
  // Only two characters lower-case to ASCII: U+0130 to "i" and U+0307, U+212A KELVIN SIGN to
  // "k"; every other character beyond ASCII, and every ill-formed byte (as U+FFFD), to bytes of
  // 0x80 and above, and case mapping never changes a neighbouring ASCII character. Without those
  // two, an ASCII needle is therefore found in the full lower-casing exactly where it is found
  // with the ASCII letters alone lower-cased.
  if (is_ascii(needle) && text.find("\xC4\xB0") == std::string_view::npos &&
      text.find("\xE2\x84\xAA") == std::string_view::npos)
    ascii_lower_into(text, scratch);
  else
    to_lower_full_into(text, scratch);
  return scratch.find(needle) != std::string::npos;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace korvel
