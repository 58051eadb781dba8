#pragma once
// The JSON form of the index records: the compact writer used by the cache file, the Json values
// carried by replies and events (whose dump is byte-for-byte the same text), and the strict reader
// of the cache file.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "index/records.hpp"
#include "state.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace korvel {

// Appends `text` as a JSON string: only the quotation mark, the backslash and characters below
// U+0020 are escaped (\b \t \n \f \r, else \u00xx); everything else is written as its bytes.
void write_json_string(std::string& out, std::string_view text);

// write_json_string for text that may hold invalid UTF-8 (a folder's name, a line of a file):
// invalid bytes are replaced by U+FFFD exactly as the JSON library's dump replaces them, so the
// text is the same whichever of the two wrote it.
void write_reply_string(std::string& out, std::string_view text);

void write_note_link(std::string& out, const NoteLink& link);
void write_note_index(std::string& out, const NoteIndex& note);
// A JSON array of the records, in the order given.
void write_note_index(std::string& out, std::span<const NoteIndex> notes);

// The records of a map as one JSON array in map order, written on all cores: the note lists of
// replies and the cache file's "notes".
std::string note_list_text(const NotesMap& notes);

Json note_link_json(const NoteLink& link);
Json note_index_json(const NoteIndex& note);
Json note_list_json(std::span<const NoteIndex> notes);

// A strict cursor over JSON text: one value per call, no partial results. Errors are the reader's
// descriptions ("missing field `size`", "duplicate field `path`", ...).
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  void skip_ws();
  bool at_end() const { return p_ == end_; }
  Status expect(char c);
  // Peeks the next non-white-space byte (0 at the end).
  char peek();
  Status read_string(std::string& out);
  Result<std::uint64_t> read_u64();
  Result<bool> read_bool();
  bool read_null();  // consumes "null" when it comes next
  // Validates and skips any JSON value.
  Status skip_value(int depth = 0);

  // Calls `on_key(key)` for every member of an object; the callback reads the value. Refuses a
  // key that occurs twice.
  template <class OnKey>
  Status read_object(OnKey&& on_key);
  template <class OnItem>
  Status read_array(OnItem&& on_item);

  std::string error_here(std::string_view what) const;

  // Finds the elements of the array that starts here without reading them: their texts, in
  // order, and the cursor after the closing "]". Each element must still be read strictly; the
  // split is right for every array whose elements are valid.
  Result<std::vector<std::string_view>> split_array();

 private:
  const char* p_;
  const char* end_;
};

Result<NoteIndex> read_note_index(JsonReader& in);
Result<Heading> read_heading(JsonReader& in);
Result<NoteLink> read_note_link(JsonReader& in);
Result<BlockId> read_block_id(JsonReader& in);

// Convenience for tests: one record from a whole text.
Result<NoteIndex> read_note_index_text(std::string_view text);

template <class OnKey>
Status JsonReader::read_object(OnKey&& on_key) {
  KV_CHECK(expect('{'));
  // Records have at most nine keys: keep them inline and spill only for larger objects.
  std::array<std::string, 10> inline_keys;
  std::size_t count = 0;
  std::vector<std::string> more;
  if (peek() == '}') {
    ++p_;
    return {};
  }
  std::string key;
  for (;;) {
    skip_ws();
    KV_CHECK(read_string(key));
    for (std::size_t i = 0; i < count && i < inline_keys.size(); ++i)
      if (inline_keys[i] == key) return fail("duplicate field `" + key + "`");
    for (const auto& k : more)
      if (k == key) return fail("duplicate field `" + key + "`");
    if (count < inline_keys.size())
      inline_keys[count].swap(key);
    else
      more.push_back(key);
    std::string_view stored = count < inline_keys.size() ? inline_keys[count] : more.back();
    ++count;
    KV_CHECK(expect(':'));
    KV_CHECK(on_key(stored));
    char c = peek();
    if (c == ',') {
      ++p_;
      continue;
    }
    if (c == '}') {
      ++p_;
      return {};
    }
    return fail(error_here("expected `,` or `}`"));
  }
}

template <class OnItem>
Status JsonReader::read_array(OnItem&& on_item) {
  KV_CHECK(expect('['));
  if (peek() == ']') {
    ++p_;
    return {};
  }
  for (;;) {
    KV_CHECK(on_item());
    char c = peek();
    if (c == ',') {
      ++p_;
      continue;
    }
    if (c == ']') {
      ++p_;
      return {};
    }
    return fail(error_here("expected `,` or `]`"));
  }
}

}  // namespace korvel
