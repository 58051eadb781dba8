/*
 * Turns index records into JSON text or Json values, and parses such text back. The writers append
 * to the caller's string without whitespace and with keys in a fixed order; a whole map is written
 * in slices side by side, which are then joined. JsonReader is a cursor over its input: its reads
 * step past what they accept and report a failure otherwise, which the record readers pass on at
 * once. Those readers take keys in any order, skip unknown ones, and keep a bit mask of the
 * required fields seen, which is checked when the object ends.
 */
#include "index/records_json.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstring>

#include "index/build.hpp"
#include "util/text.hpp"

namespace korvel {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void write_u64(std::string& out, std::uint64_t value) {
  // A 64-bit value has at most 20 digits, so the buffer can't be too small and `ec` needs no
  // check.
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

void write_string_list(std::string& out, const std::vector<std::string>& items) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    write_json_string(out, items[i]);
  }
  out += ']';
}

// A missing value is written as null, not left out, so a link has the same six keys whether or not
// it has a subpath or alias.
void write_optional(std::string& out, const std::optional<std::string>& value) {
  if (value)
    write_json_string(out, *value);
  else
    out += "null";
}

Json optional_json(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

void write_json_string(std::string& out, std::string_view text) {
  out += '"';
  const char* p = text.data();
  const char* end = p + text.size();
  // Start of the bytes not copied yet: a stretch without escapes is appended in one call instead
  // of byte by byte.
  const char* run = p;
  for (; p != end; ++p) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
    // taken for control characters.
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(run, p);
    run = p + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(escape, 6);
      }
    }
  }
  // Copies what follows the last escape, or the whole text when there was none.
  out.append(run, end);
  out += '"';
}

// Valid text takes the direct path, with no Json value built. The replace handler is passed
// because dump throws on invalid UTF-8 by default; dump adds the quotation marks itself.
void write_reply_string(std::string& out, std::string_view text) {
  if (is_valid_utf8(text))
    write_json_string(out, text);
  else
    out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void write_note_link(std::string& out, const NoteLink& link) {
  out += "{\"raw\":";
  write_json_string(out, link.raw);
  out += ",\"target\":";
  write_json_string(out, link.target);
  out += ",\"subpath\":";
  write_optional(out, link.subpath);
  out += ",\"alias\":";
  write_optional(out, link.alias);
  out += link.embed ? ",\"embed\":true,\"line\":" : ",\"embed\":false,\"line\":";
  write_u64(out, link.line);
  out += '}';
}

void write_note_index(std::string& out, const NoteIndex& note) {
  out += "{\"path\":";
  write_json_string(out, note.path);
  out += ",\"title\":";
  write_json_string(out, note.title);
  out += ",\"aliases\":";
  write_string_list(out, note.aliases);
  out += ",\"tags\":";
  write_string_list(out, note.tags);
  out += ",\"headings\":[";
  for (std::size_t i = 0; i < note.headings.size(); ++i) {
    const Heading& h = note.headings[i];
    out += i ? ",{\"level\":" : "{\"level\":";
    write_u64(out, h.level);
    out += ",\"text\":";
    write_json_string(out, h.text);
    out += ",\"line\":";
    write_u64(out, h.line);
    out += '}';
  }
  out += "],\"links\":[";
  for (std::size_t i = 0; i < note.links.size(); ++i) {
    if (i) out += ',';
    write_note_link(out, note.links[i]);
  }
  out += "],\"block_ids\":[";
  for (std::size_t i = 0; i < note.block_ids.size(); ++i) {
    out += i ? ",{\"id\":" : "{\"id\":";
    write_json_string(out, note.block_ids[i].id);
    out += ",\"line\":";
    write_u64(out, note.block_ids[i].line);
    out += '}';
  }
  out += "],\"mtime\":";
  write_u64(out, note.mtime);
  out += ",\"size\":";
  write_u64(out, note.size);
  out += '}';
}

void write_note_index(std::string& out, std::span<const NoteIndex> notes) {
  out += '[';
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (i) out += ',';
    write_note_index(out, notes[i]);
  }
  out += ']';
}

namespace {

// Objects are filled in declaration order without the per-key lookup of operator[]: the keys are
// known to be distinct.
class ObjectBuilder {
 public:
  // `keys` only reserves room; it is not a limit on the number of add calls.
  explicit ObjectBuilder(std::size_t keys) { members_.reserve(keys); }
  template <class V>
  ObjectBuilder& add(const char* key, V&& value) {
    // Appends through the vector beneath the object, so nothing looks for an equal key: adding one
    // twice would leave both in the object.
    base().emplace_back(key, Json(std::forward<V>(value)));
    return *this;
  }
  // Moves the members out, so the builder is used up afterwards.
  Json take() { return Json(std::move(members_)); }

 private:
  using Base = std::vector<std::pair<const std::string, Json>>;
  // Compiles only while Json::object_t derives from this very vector type, const key included.
  Base& base() { return static_cast<Base&>(members_); }
  Json::object_t members_;
};

// Building from an array_t makes an empty list come out as [] and not as null.
Json string_list_json(const std::vector<std::string>& items) {
  Json::array_t list;
  list.reserve(items.size());
  for (const auto& item : items) list.emplace_back(item);
  return Json(std::move(list));
}

}  // namespace

// The keys stand in the order write_note_link writes them. Insertion order is kept in the object,
// so a change of order or name here must be made there too.
Json note_link_json(const NoteLink& link) {
  return ObjectBuilder(6)
      .add("raw", link.raw)
      .add("target", link.target)
      .add("subpath", optional_json(link.subpath))
      .add("alias", optional_json(link.alias))
      .add("embed", link.embed)
      .add("line", link.line)
      .take();
}

// Follows the key order of write_note_index. The nested lists are built first and moved in, so
// they are not copied a second time.
Json note_index_json(const NoteIndex& note) {
  Json::array_t headings;
  headings.reserve(note.headings.size());
  for (const auto& h : note.headings)
    headings.push_back(
        ObjectBuilder(3).add("level", h.level).add("text", h.text).add("line", h.line).take());
  Json::array_t links;
  links.reserve(note.links.size());
  for (const auto& l : note.links) links.push_back(note_link_json(l));
  Json::array_t blocks;
  blocks.reserve(note.block_ids.size());
  for (const auto& b : note.block_ids)
    blocks.push_back(ObjectBuilder(2).add("id", b.id).add("line", b.line).take());
  return ObjectBuilder(9)
      .add("path", note.path)
      .add("title", note.title)
      .add("aliases", string_list_json(note.aliases))
      .add("tags", string_list_json(note.tags))
      .add("headings", std::move(headings))
      .add("links", std::move(links))
      .add("block_ids", std::move(blocks))
      .add("mtime", note.mtime)
      .add("size", note.size)
      .take();
}

Json note_list_json(std::span<const NoteIndex> notes) {
  Json::array_t list;
  list.reserve(notes.size());
  for (const auto& note : notes) list.push_back(note_index_json(note));
  return Json(std::move(list));
}

std::string note_list_text(const NotesMap& notes) {
  // Slices of the map are written on all cores and joined in map order.
  std::vector<const NoteIndex*> order;
  // A map can't be indexed by position, so pointers to its records are gathered first. They hold
  // only while the map is left unchanged, that is until all slices are written.
  order.reserve(notes.size());
  for (const auto& [path, note] : notes) order.push_back(&note);
  constexpr std::size_t kSlice = 256;
  // Rounds up: 600 notes give (600 + 255) / 256 = 3 slices, the last holding notes 512 to 599. An
  // empty map gives no slices and the text [].
  std::size_t slices = (order.size() + kSlice - 1) / kSlice;
  std::vector<std::string> parts(slices);
  parallel_for(
      slices,
      [&](std::size_t s) {
        // Each slice writes to a string of its own, so the threads need no lock among themselves.
        std::string& out = parts[s];
        std::size_t end = std::min(order.size(), (s + 1) * kSlice);
        // Only a reservation of 1536 bytes a note; longer records make the string grow.
        out.reserve((end - s * kSlice) * 1536);
        for (std::size_t i = s * kSlice; i < end; ++i) {
          // `i` counts through the whole map, not the slice. Slice 1 starts at 256 and so begins
          // with a comma, which is why the parts can be joined without a separator.
          if (i) out += ',';
          write_note_index(out, *order[i]);
        }
      },
      2);
  // The 2 is for the enclosing brackets.
  std::size_t total = 2;
  for (const auto& part : parts) total += part.size();
  std::string out;
  out.reserve(total);
  out += '[';
  for (const auto& part : parts) out += part;
  out += ']';
  return out;
}

// ---- reader ----

void JsonReader::skip_ws() {
  while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
}

// Skips whitespace but leaves the character unread. The '\0' at the end of input matches no start
// of a value, so skip_value ends in its "expected value" failure.
char JsonReader::peek() {
  skip_ws();
  return p_ == end_ ? '\0' : *p_;
}

std::string JsonReader::error_here(std::string_view what) const {
  return fmt::format("{} at byte {}", what, static_cast<std::size_t>(end_ - p_));
}

// Cuts an array into views of its elements without parsing them: a comma separates only at depth 1
// and outside strings. From [{"a":1,"b":2}, 3] come {"a":1,"b":2} and 3, since the first comma is
// at depth 2. The views point into the reader's input and live no longer than it.
Result<std::vector<std::string_view>> JsonReader::split_array() {
  KV_CHECK(expect('['));
  std::vector<std::string_view> elements;
  int depth = 1;
  const char* start = p_;
  // Stays false for [ ], which then gives no element instead of one empty one.
  bool any = false;
  // Whitespace after an element stays in its view, so whoever parses the view must accept it, as
  // read_note_index_text does.
  auto finish = [&](const char* end) {
    std::string_view element(start, static_cast<std::size_t>(end - start));
    while (!element.empty() && (element.front() == ' ' || element.front() == '\n' ||
                                element.front() == '\r' || element.front() == '\t'))
      element.remove_prefix(1);
    elements.push_back(element);
  };
  while (p_ != end_) {
    char c = *p_;
    if (c == '"') {
      ++p_;
      // Strings are crossed from quote to quote, so that brackets and commas inside them are not
      // counted.
      for (;;) {
        const char* q =
            static_cast<const char*>(std::memchr(p_, '"', static_cast<std::size_t>(end_ - p_)));
        if (!q) return fail("EOF while parsing a string");
        // The quote ends the string unless an odd run of backslashes precedes it.
        const char* b = q;
        while (b > p_ && b[-1] == '\\') --b;
        p_ = q + 1;
        // Two backslashes before the quote are one escaped backslash, so q - b = 2 ends the
        // string. With one, the quote itself is escaped and the search goes on after it.
        if ((q - b) % 2 == 0) break;
      }
      any = true;
      continue;
    }
    if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (--depth == 0) {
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

// On a mismatch only whitespace has been consumed, and the cursor rests on the unexpected
// character.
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

// Takes 1 to 4 bytes by the size of `cp`: 0x20AC becomes E2 82 AC. It does not test for
// surrogates; read_string rejects or combines them before calling.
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

}  // namespace

// Copies the stretches between escapes whole and decodes each escape in turn. `out` is cleared
// only after the opening quote is found, and after a later failure it may hold part of the string.
Status JsonReader::read_string(std::string& out) {
  skip_ws();
  if (p_ == end_ || *p_ != '"') return fail("invalid type: expected a string");
  ++p_;
  out.clear();
  const char* run = p_;
  bool ascii = true;
  for (;;) {
    if (p_ == end_) return fail("EOF while parsing a string");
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
        // Reads exactly four hex digits, and moves the cursor only when all four are good.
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
    // The next stretch begins after the escape, whose source characters must not be copied as
    // well.
    run = p_;
  }
  std::string_view tail(run, static_cast<std::size_t>(p_ - run));
  ++p_;
  out.append(tail);
  // Escapes append only complete, valid sequences, so the check is needed only if the input itself
  // held bytes from 0x80 up.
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
  // JSON allows no leading zeros, but from_chars would read 007 as 7.
  if (*p_ == '0' && p_ + 1 != end_ && p_[1] >= '0' && p_[1] <= '9') return fail("invalid number");
  std::uint64_t value = 0;
  auto [next, ec] = std::from_chars(start, end_, value);
  // The first character is a digit, so the error left is a value above 18446744073709551615.
  if (ec != std::errc()) return fail("invalid value: integer out of range");
  p_ = next;
  // from_chars stops at the first character that isn't a digit, so without this test 12.5 would be
  // accepted as 12.
  if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E'))
    return fail("invalid type: floating point, expected an integer");
  return value;
}

Result<bool> JsonReader::read_bool() {
  skip_ws();
  // The length is tested first to keep memcmp within the input.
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

// A test, not a demand: on false the cursor is still on the value, so the caller can go on to read
// it as another type.
bool JsonReader::read_null() {
  skip_ws();
  if (end_ - p_ >= 4 && std::memcmp(p_, "null", 4) == 0) {
    p_ += 4;
    return true;
  }
  return false;
}

// Checks the syntax of what it passes over, so a malformed value fails even under an unknown key.
// `depth` grows by one for each array or object entered, and the limit turns very deep nesting
// into a failure before the recursion can exhaust the stack.
Status JsonReader::skip_value(int depth) {
  if (depth >= static_cast<int>(kMaxJsonDepth)) return fail("recursion limit exceeded");
  char c = peek();
  if (c == '{') {
    return read_object([&](std::string_view) { return skip_value(depth + 1); });
  }
  if (c == '[') {
    return read_array([&] { return skip_value(depth + 1); });
  }
  if (c == '"') {
    // Decoded in full and dropped, so that bad escapes and invalid UTF-8 are still reported.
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
  // `q` runs ahead and p_ follows only once the whole number has been accepted.
  if (q != end_ && *q == '-') ++q;
  if (q == end_ || *q < '0' || *q > '9') return fail("expected value");
  // No digit may follow a leading 0: for 012 only the 0 is consumed, and 12 stays for the caller
  // to meet.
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
  p_ = q;
  return {};
}

namespace {

std::string missing_field(std::string_view name) {
  return fmt::format("missing field `{}`", name);
}

Status read_string_field(JsonReader& in, std::string& out) {
  return in.read_string(out);
}

// Strings are read straight into the list's new last element. After a failure that element may be
// incomplete, so the list must then be dropped.
Status read_string_list(JsonReader& in, std::vector<std::string>& out) {
  out.clear();
  return in.read_array([&]() -> Status {
    out.emplace_back();
    return in.read_string(out.back());
  });
}

// null has to be tried first, because read_string fails on it. An empty string gives a value, not
// a missing one.
Status read_optional_string(JsonReader& in, std::optional<std::string>& out) {
  if (in.read_null()) {
    out.reset();
    return {};
  }
  out.emplace();
  return in.read_string(*out);
}

}  // namespace

// The bits of `seen` are set only after a field was read successfully. Missing ones are looked for
// after the object ends, since keys may come in any order.
Result<Heading> read_heading(JsonReader& in) {
  Heading h;
  unsigned seen = 0;
  KV_CHECK(in.read_object([&](std::string_view key) -> Status {
    if (key == "level") {
      KV_TRY(v, in.read_u64());
      // Without this test the cast would turn 256 into 0.
      if (v > 255) return fail(fmt::format("invalid value: integer `{}`, expected u8", v));
      h.level = static_cast<std::uint8_t>(v);
      seen |= 1;
    } else if (key == "text") {
      KV_CHECK(read_string_field(in, h.text));
      seen |= 2;
    } else if (key == "line") {
      KV_TRY(v, in.read_u64());
      h.line = v;
      seen |= 4;
    } else {
      return in.skip_value();
    }
    return {};
  }));
  if (!(seen & 1)) return fail(missing_field("level"));
  if (!(seen & 2)) return fail(missing_field("text"));
  if (!(seen & 4)) return fail(missing_field("line"));
  return h;
}

Result<BlockId> read_block_id(JsonReader& in) {
  BlockId b;
  unsigned seen = 0;
  KV_CHECK(in.read_object([&](std::string_view key) -> Status {
    if (key == "id") {
      KV_CHECK(read_string_field(in, b.id));
      seen |= 1;
    } else if (key == "line") {
      KV_TRY(v, in.read_u64());
      b.line = v;
      seen |= 2;
    } else {
      return in.skip_value();
    }
    return {};
  }));
  if (!(seen & 1)) return fail(missing_field("id"));
  if (!(seen & 2)) return fail(missing_field("line"));
  return b;
}

// subpath and alias set no bit: a missing key and null both leave them without a value. The other
// four fields are required.
Result<NoteLink> read_note_link(JsonReader& in) {
  NoteLink l;
  unsigned seen = 0;
  KV_CHECK(in.read_object([&](std::string_view key) -> Status {
    if (key == "raw") {
      KV_CHECK(read_string_field(in, l.raw));
      seen |= 1;
    } else if (key == "target") {
      KV_CHECK(read_string_field(in, l.target));
      seen |= 2;
    } else if (key == "subpath") {
      KV_CHECK(read_optional_string(in, l.subpath));
    } else if (key == "alias") {
      KV_CHECK(read_optional_string(in, l.alias));
    } else if (key == "embed") {
      KV_TRY(v, in.read_bool());
      l.embed = v;
      seen |= 4;
    } else if (key == "line") {
      KV_TRY(v, in.read_u64());
      l.line = v;
      seen |= 8;
    } else {
      return in.skip_value();
    }
    return {};
  }));
  if (!(seen & 1)) return fail(missing_field("raw"));
  if (!(seen & 2)) return fail(missing_field("target"));
  if (!(seen & 4)) return fail(missing_field("embed"));
  if (!(seen & 8)) return fail(missing_field("line"));
  return l;
}

// All nine fields are required, the lists too: a note without tags must have "tags":[] and not
// lack the key.
Result<NoteIndex> read_note_index(JsonReader& in) {
  NoteIndex n;
  unsigned seen = 0;
  KV_CHECK(in.read_object([&](std::string_view key) -> Status {
    if (key == "path") {
      KV_CHECK(read_string_field(in, n.path));
      seen |= 1;
    } else if (key == "title") {
      KV_CHECK(read_string_field(in, n.title));
      seen |= 2;
    } else if (key == "aliases") {
      KV_CHECK(read_string_list(in, n.aliases));
      seen |= 4;
    } else if (key == "tags") {
      KV_CHECK(read_string_list(in, n.tags));
      seen |= 8;
    } else if (key == "headings") {
      // If a key is repeated, the later list replaces the earlier one instead of being added to
      // it.
      n.headings.clear();
      KV_CHECK(in.read_array([&]() -> Status {
        KV_TRY(h, read_heading(in));
        n.headings.push_back(std::move(h));
        return {};
      }));
      seen |= 16;
    } else if (key == "links") {
      n.links.clear();
      KV_CHECK(in.read_array([&]() -> Status {
        KV_TRY(l, read_note_link(in));
        n.links.push_back(std::move(l));
        return {};
      }));
      seen |= 32;
    } else if (key == "block_ids") {
      n.block_ids.clear();
      KV_CHECK(in.read_array([&]() -> Status {
        KV_TRY(b, read_block_id(in));
        n.block_ids.push_back(std::move(b));
        return {};
      }));
      seen |= 64;
    } else if (key == "mtime") {
      KV_TRY(v, in.read_u64());
      n.mtime = v;
      seen |= 128;
    } else if (key == "size") {
      KV_TRY(v, in.read_u64());
      n.size = v;
      seen |= 256;
    } else {
      return in.skip_value();
    }
    return {};
  }));
  static constexpr const char* kNames[] = {"path",  "title",     "aliases", "tags", "headings",
                                           "links", "block_ids", "mtime",   "size"};
  // Bit i belongs to kNames[i], so the names must stay in the order of the bits: links set 32 = 1
  // << 5 and stand at index 5. The first missing name in that order is reported.
  for (unsigned i = 0; i < 9; ++i)
    if (!(seen & (1u << i))) return fail(missing_field(kNames[i]));
  return n;
}

// Accepts exactly one record: whitespace may surround it, but anything else after its closing
// brace is a failure.
Result<NoteIndex> read_note_index_text(std::string_view text) {
  JsonReader in(text);
  KV_TRY(note, read_note_index(in));
  in.skip_ws();
  if (!in.at_end()) return fail("trailing characters");
  return note;
}

}  // namespace korvel
