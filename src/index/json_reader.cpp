/*
 * Reads JSON one value at a time by moving a cursor over text it does not own. The typed readers
 * skip leading white space, check the form strictly and leave the cursor right after the value;
 * what follows is judged by the next call, normally the separator check in read_object or
 * read_array. skip_value validates values nobody wants through those same readers, while
 * split_array only finds where elements begin and end, so they can be read separately later. A
 * failed read may leave the cursor moved, so parsing is not meant to resume after an error.
 */
#include "index/json_reader.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstring>

#include "util/json.hpp"
#include "util/text.hpp"

namespace korvel {

void JsonReader::skip_ws() {
  while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
}

// Moves the cursor past white space, so a caller may step over the peeked byte with a plain
// increment.
char JsonReader::peek() {
  skip_ws();
  return p_ == end_ ? '\0' : *p_;
}

std::string JsonReader::error_here(std::string_view what) const {
  return fmt::format("{} at byte {}", what, static_cast<std::size_t>(end_ - p_));
}

// Tracks only strings and nesting depth. Both bracket kinds share one counter, so a mismatch
// inside an element goes unnoticed here and is left to the strict read of that element.
Result<std::vector<std::string_view>> JsonReader::split_array() {
  KV_CHECK(expect('['));
  std::vector<std::string_view> elements;
  int depth = 1;
  const char* start = p_;
  // Tells "[]", which has no elements, from an array whose last element still has to be added at
  // the closing bracket. It stays set after a comma, so "[1,]" yields "1" and an empty text that
  // no strict read accepts.
  bool any = false;
  // Trims white space at the front only; what trails an element stays in its text.
  auto finish = [&](const char* end) {
    std::string_view element(start, static_cast<std::size_t>(end - start));
    while (!element.empty() && (element.front() == ' ' || element.front() == '\n' ||
                                element.front() == '\r' || element.front() == '\t'))
      element.remove_prefix(1);
    elements.push_back(element);
  };
  while (p_ != end_) {
    char c = *p_;
    // Strings are jumped over whole, since brackets and commas inside them must not count.
    if (c == '"') {
      ++p_;
      for (;;) {
        const char* q =
            static_cast<const char*>(std::memchr(p_, '"', static_cast<std::size_t>(end_ - p_)));
        if (!q) return fail("EOF while parsing a string");
        // The quote ends the string unless an odd run of backslashes precedes it.
        const char* b = q;
        while (b > p_ && b[-1] == '\\') --b;
        // Moves on before the test, so an escaped quote resumes the search behind it. In `a\"b"`
        // the first quote follows one backslash and is skipped, the second ends the string; in
        // `a\\"` two backslashes pair up and the quote ends it.
        p_ = q + 1;
        if ((q - b) % 2 == 0) break;
      }
      any = true;
      continue;
    }
    if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (--depth == 0) {
        // Only the outermost bracket is checked for its kind, so "[1}" is refused.
        if (c != ']') return fail("expected `]`");
        if (any) finish(p_);
        ++p_;
        return elements;
      }
    } else if (c == ',' && depth == 1) {
      finish(p_);
      start = p_ + 1;
    }
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != ',') any = true;
    ++p_;
  }
  return fail("EOF while parsing a list");
}

Status JsonReader::expect(char c) {
  skip_ws();
  if (p_ == end_ || *p_ != c) return fail(fmt::format("expected `{}`", c));
  ++p_;
  return {};
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Plain bytes are not copied one by one: `run` marks where the uncopied stretch begins, and it is
// appended at the next escape or at the closing quote. `out` is overwritten, and after a failure
// may hold part of the string.
Status JsonReader::read_string(std::string& out) {
  skip_ws();
  if (p_ == end_ || *p_ != '"') return fail("invalid type: expected a string");
  ++p_;
  out.clear();
  const char* run = p_;
  bool ascii = true;
  for (;;) {
    if (p_ == end_) return fail("EOF while parsing a string");
    // Unsigned, because a plain char may be negative for bytes from 0x80 up and would then pass
    // for a control character.
    unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') break;
    if (c < 0x20) return fail("control character while parsing a string");
    if (c >= 0x80) ascii = false;
    if (c != '\\') {
      ++p_;
      continue;
    }
    out.append(run, p_);
    ++p_;
    if (p_ == end_) return fail("EOF while parsing a string");
    char e = *p_++;
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        // Moves the cursor only when all four digits are there and valid.
        auto hex4 = [&](std::uint32_t& v) {
          if (end_ - p_ < 4) return false;
          v = 0;
          for (int i = 0; i < 4; ++i) {
            int h = hex_value(p_[i]);
            if (h < 0) return false;
            v = v * 16 + static_cast<std::uint32_t>(h);
          }
          p_ += 4;
          return true;
        };
        std::uint32_t cp;
        if (!hex4(cp)) return fail("invalid escape");
        // A character above U+FFFF is written as two escapes, a leading and a trailing surrogate,
        // ten bits from each. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp < 0xDC00) {
          std::uint32_t low;
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return fail("lone leading surrogate");
          p_ += 2;
          if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return fail("invalid surrogate pair");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else if (cp >= 0xDC00 && cp < 0xE000) {
          return fail("lone trailing surrogate");
        }
        append_utf8(out, cp);
        break;
      }
      default:
        return fail("invalid escape");
    }
    // The next stretch starts after the whole escape; otherwise its raw characters would be copied
    // as well.
    run = p_;
  }
  std::string_view tail(run, static_cast<std::size_t>(p_ - run));
  ++p_;
  out.append(tail);
  // Escapes cannot yield a surrogate, so only raw bytes from 0x80 up make the check necessary, and
  // pure ASCII strings skip it.
  if (!ascii && !is_valid_utf8(out)) return fail("invalid unicode in string");
  return {};
}

Result<std::uint64_t> JsonReader::read_u64() {
  skip_ws();
  const char* start = p_;
  if (p_ == end_ || *p_ < '0' || *p_ > '9') {
    // A number of another kind, or another type: both are type errors for these fields.
    return fail("invalid type: expected a non-negative integer");
  }
  // std::from_chars would accept "01", which JSON forbids; "0" alone is fine.
  if (*p_ == '0' && p_ + 1 != end_ && p_[1] >= '0' && p_[1] <= '9') return fail("invalid number");
  std::uint64_t value = 0;
  auto [next, ec] = std::from_chars(start, end_, value);
  if (ec != std::errc()) return fail("invalid value: integer out of range");
  p_ = next;
  // The conversion stops at the first non-digit, so "12.0" and "1e3" would otherwise be read as 12
  // and 1 with the rest left over.
  if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E'))
    return fail("invalid type: floating point, expected an integer");
  return value;
}

Result<bool> JsonReader::read_bool() {
  skip_ws();
  // The length is tested first to keep memcmp inside the text. Letters after the word, as in
  // "trues", are not looked at here and fail at the next separator check.
  if (end_ - p_ >= 4 && std::memcmp(p_, "true", 4) == 0) {
    p_ += 4;
    return true;
  }
  if (end_ - p_ >= 5 && std::memcmp(p_, "false", 5) == 0) {
    p_ += 5;
    return false;
  }
  return fail("invalid type: expected a boolean");
}

// When it returns false only white space has been consumed, so the caller can go on to try another
// kind of value.
bool JsonReader::read_null() {
  skip_ws();
  if (end_ - p_ >= 4 && std::memcmp(p_, "null", 4) == 0) {
    p_ += 4;
    return true;
  }
  return false;
}

// `depth` counts the containers around the value. The limit is tested before anything is read, so
// even a number inside kMaxJsonDepth containers is refused, and the recursion stays bounded.
Status JsonReader::skip_value(int depth) {
  if (depth >= static_cast<int>(kMaxJsonDepth)) return fail("recursion limit exceeded");
  char c = peek();
  if (c == '{') {
    // Going through read_object means a repeated key is an error in a skipped object too.
    return read_object([&](std::string_view) { return skip_value(depth + 1); });
  }
  if (c == '[') {
    return read_array([&] { return skip_value(depth + 1); });
  }
  if (c == '"') {
    // The string is decoded in full and thrown away, so that bad escapes and invalid UTF-8 are
    // still found.
    std::string ignored;
    return read_string(ignored);
  }
  if (c == 't' || c == 'f') {
    KV_TRY(ignored, read_bool());
    (void)ignored;
    return {};
  }
  if (read_null()) return {};
  // A JSON number: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  const char* q = p_;
  if (q != end_ && *q == '-') ++q;
  if (q == end_ || *q < '0' || *q > '9') return fail("expected value");
  // Nothing may follow a leading zero but a fraction or an exponent: "01" stops after the "0", and
  // the "1" is left to fail as a separator.
  if (*q == '0') {
    ++q;
  } else {
    while (q != end_ && *q >= '0' && *q <= '9') ++q;
  }
  if (q != end_ && *q == '.') {
    ++q;
    if (q == end_ || *q < '0' || *q > '9') return fail("invalid number");
    while (q != end_ && *q >= '0' && *q <= '9') ++q;
  }
  if (q != end_ && (*q == 'e' || *q == 'E')) {
    ++q;
    if (q != end_ && (*q == '+' || *q == '-')) ++q;
    if (q == end_ || *q < '0' || *q > '9') return fail("invalid number");
    while (q != end_ && *q >= '0' && *q <= '9') ++q;
  }
  // The scan runs on a copy of the cursor, which moves only once the whole number has proved
  // valid.
  p_ = q;
  return {};
}

}  // namespace korvel
