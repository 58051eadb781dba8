#include "app/call_json.hpp"

#include <string>
#include <utility>

#include "index/json_reader.hpp"

namespace korvel {

namespace {

// Reads one value into `out`; false for anything it does not take (left to the JSON library).
// The depth of the text was checked before, so the recursion is bounded.
bool read_value(JsonReader& reader, Json& out) {
  switch (reader.peek()) {
    case '{': {
      out = Json::object();
      // The reader refuses a key that occurs twice, which the library takes (the last wins).
      return static_cast<bool>(reader.read_object([&](std::string_view key) -> Status {
        Json member;
        if (!read_value(reader, member)) return fail("");
        out.emplace(std::string(key), std::move(member));
        return {};
      }));
    }
    case '[': {
      out = Json::array();
      return static_cast<bool>(reader.read_array([&]() -> Status {
        Json item;
        if (!read_value(reader, item)) return fail("");
        out.push_back(std::move(item));
        return {};
      }));
    }
    case '"': {
      std::string text;
      if (!reader.read_string(text)) return false;
      out = std::move(text);
      return true;
    }
    case 't':
    case 'f': {
      auto value = reader.read_bool();
      if (!value) return false;
      out = *value;
      return true;
    }
    case 'n':
      if (!reader.read_null()) return false;
      out = nullptr;
      return true;
    default: {
      // Non-negative integers within 64 bits, as the library reads them; the other numbers
      // (signs, fractions, exponents, larger values) are the library's.
      auto value = reader.read_u64();
      if (!value) return false;
      out = *value;
      return true;
    }
  }
}

}  // namespace

Json parse_call_json(std::string_view text) {
  if (!json_depth_within(text)) return Json(Json::value_t::discarded);
  JsonReader reader(text);
  Json value;
  if (read_value(reader, value)) {
    reader.skip_ws();
    if (reader.at_end()) return value;
  }
  return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

}  // namespace korvel
