#pragma once
// A strict reader of JSON text, for the index cache file: exact types, no duplicate keys.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace korvel {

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
