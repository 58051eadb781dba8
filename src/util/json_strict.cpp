/*
 * Checks the nesting depth on the raw text first, then parses with a callback that notices
 * repeated keys. Too much depth, a repeated key and a syntax error all end in nullopt, without an
 * exception.
 */
#include "util/json_strict.hpp"

#include <set>
#include <string>
#include <vector>

namespace korvel {

bool json_depth_within(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // An escape takes the next byte with it, so in "a\"[" the inner quote does not end the
      // string and the bracket stays uncounted.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > max_depth) return false;
        break;
      case ']':
      case '}':
        // An unmatched close is a syntax error the parser reports itself.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

std::optional<Json> parse_json_strict(std::string_view text) {
  // The parser would skip a byte-order mark by itself.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  if (!json_depth_within(text)) return std::nullopt;
  // One key set per open object, innermost last: {"a":{"a":1}} passes, {"a":1,"a":2} sets the
  // flag.
  std::vector<std::set<std::string>> open_objects;
  bool duplicate = false;
  auto watch_keys = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second)
          duplicate = true;
        break;
      default:
        break;
    }
    // False would drop the value from the result, so a duplicate is only noted here and refused
    // after the parse.
    return true;
  };
  Json value = Json::parse(text.begin(), text.end(), watch_keys, /*allow_exceptions=*/false,
                           /*ignore_comments=*/false);
  if (value.is_discarded() || duplicate) return std::nullopt;
  return value;
}

}  // namespace korvel
