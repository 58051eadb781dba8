/*
 * Gives YAML scalars a kind and one canonical text, and picks the aliases and tags out of a
 * finished document. A reader first passes its text through with_line_feeds, resolves plain
 * scalars with resolve_plain while it builds a YValue tree, asks KeyIndex about a mapping key
 * before appending it, and ends with values_of. Keys are compared by kind and text, so the
 * canonical text decides which spellings are the same key: 0x10 and 16 both become the number
 * "16".
 */
#include "index/front_matter_value.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>

#include "index/unicode_ws.hpp"

namespace korvel::front_matter {

namespace {

// Empty text is refused, so a lone "-" or "+" does not pass for an integer once its sign is cut
// off.
bool all_digits(std::string_view s, bool (*ok)(char)) {
  if (s.empty()) return false;
  for (char c : s)
    if (!ok(c)) return false;
  return true;
}

bool is_dec(char c) {
  return c >= '0' && c <= '9';
}
bool is_oct(char c) {
  return c >= '0' && c <= '7';
}
bool is_hex(char c) {
  return is_dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects digits already checked against `base`, with no sign or prefix. Parsing and printing them
// again drops leading zeros: "007" gives "7".
std::string integer_text(std::string_view digits, int base, bool negative) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    // Too large for 64 bits: keep the decimal digits as written.
    std::string text(digits);
    while (text.size() > 1 && text[0] == '0') text.erase(0, 1);
    return negative ? "-" + text : text;
  }
  // Zero loses its sign, so "-0" and "0" are equal as keys.
  if (value == 0) return "0";
  return (negative ? "-" : "") + std::to_string(value);
}

std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string text = fmt::format("{}", value);
  // fmt prints 100.0 as "100"; the added ".0" keeps a float's text apart from an integer's. A text
  // with an exponent, such as "1e+20", is left alone. NaN and the infinities must have returned
  // before this, or they would gain a ".0" too.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// Only string keys can match, not one that resolved to a number or a boolean. The result points
// into `map` and holds only while its members stay unchanged.
const YValue* member(const YValue& map, std::string_view key) {
  for (const auto& [k, v] : map.members)
    if (k.kind == YValue::Kind::String && k.text == key) return &v;
  return nullptr;
}

// A missing value (null pointer), a YAML null, a mapping and a lone boolean all give an empty
// list; a single string or number gives a list of one.
std::vector<std::string> as_list(const YValue* value) {
  std::vector<std::string> out;
  if (!value) return out;
  switch (value->kind) {
    case YValue::Kind::String:
      out.emplace_back(trim_ws(value->text));
      break;
    case YValue::Kind::Number:
      out.push_back(value->text);
      break;
    case YValue::Kind::Sequence:
      for (const auto& item : value->items) {
        // Nulls and nested collections inside the sequence are dropped without failing the rest.
        if (item.kind == YValue::Kind::String)
          out.emplace_back(trim_ws(item.text));
        else if (item.kind == YValue::Kind::Number || item.kind == YValue::Kind::Bool)
          out.push_back(item.text);
      }
      break;
    default:
      break;
  }
  return out;
}

// The shifted seed makes the result depend on order, so the same items in another order normally
// hash differently, as operator== also tells them apart.
std::size_t mix(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}

// Equal values (operator==) hash alike.
std::size_t hash_of(const YValue& v) {
  std::size_t h = mix(static_cast<std::size_t>(v.kind), std::hash<std::string>{}(v.text));
  for (const auto& item : v.items) h = mix(h, hash_of(item));
  for (const auto& [key, value] : v.members) h = mix(mix(h, hash_of(key)), hash_of(value));
  return h;
}

// Presence decides, not content: a `key` whose value is null still hides `fallback`.
const YValue* first_present(const YValue& map, std::string_view key, std::string_view fallback) {
  const YValue* v = member(map, key);
  return v ? v : member(map, fallback);
}

}  // namespace

bool KeyIndex::repeats(const Members& members, const YValue& key) {
  // The few keys of a usual front matter are compared one by one; past them the keys are hashed.
  constexpr std::size_t kFewKeys = 16;
  if (members.size() < kFewKeys) {
    for (const auto& member : members)
      if (member.first == key) return true;
    return false;
  }
  // Built once, at the first question asked with 16 or more members, and covers those already
  // there; each later call adds its own key below.
  if (by_hash_.empty())
    for (std::size_t i = 0; i < members.size(); ++i) by_hash_.emplace(hash_of(members[i].first), i);
  std::size_t h = hash_of(key);
  // Different keys may share a hash, so a hit only selects candidates and the full comparison
  // decides.
  auto [begin, end] = by_hash_.equal_range(h);
  for (auto it = begin; it != end; ++it)
    if (members[it->second].first == key) return true;
  // Records the position `key` will take once the caller appends it. Without that append, a later
  // lookup could compare with the wrong member or index past the end.
  by_hash_.emplace(h, members.size());
  return false;
}

// The tests run from the narrowest form to the widest, and text that fits none of them is a
// string. Null is the default YValue, with empty text.
YValue resolve_plain(const std::string& s) {
  YValue v;
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return v;
  if (s == "true" || s == "True" || s == "TRUE") {
    v.kind = YValue::Kind::Bool;
    v.text = "true";
    return v;
  }
  if (s == "false" || s == "False" || s == "FALSE") {
    v.kind = YValue::Kind::Bool;
    v.text = "false";
    return v;
  }
  std::string_view t = s;
  bool negative = false;
  std::string_view unsigned_part = t;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    unsigned_part = t.substr(1);
  }
  // Must come before the float test, whose pattern also accepts bare digits and would turn "12"
  // into "12.0".
  if (all_digits(unsigned_part, is_dec)) {
    v.kind = YValue::Kind::Number;
    v.text = integer_text(unsigned_part, 10, negative);
    return v;
  }
  // Looks at `t` with its sign, so "0o17" gives "15" while "-0o17" stays a string; the hexadecimal
  // form below works alike.
  if (t.size() > 2 && t[0] == '0' && t[1] == 'o' && all_digits(t.substr(2), is_oct)) {
    v.kind = YValue::Kind::Number;
    v.text = integer_text(t.substr(2), 8, false);
    return v;
  }
  if (t.size() > 2 && t[0] == '0' && t[1] == 'x' && all_digits(t.substr(2), is_hex)) {
    v.kind = YValue::Kind::Number;
    v.text = integer_text(t.substr(2), 16, false);
    return v;
  }
  if (unsigned_part == ".inf" || unsigned_part == ".Inf" || unsigned_part == ".INF") {
    v.kind = YValue::Kind::Number;
    v.text = negative ? "-inf" : "inf";
    return v;
  }
  if (t == ".nan" || t == ".NaN" || t == ".NAN") {
    v.kind = YValue::Kind::Number;
    v.text = "NaN";
    return v;
  }
  // [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
  {
    std::string_view u = unsigned_part;
    std::size_t i = 0, int_digits = 0, frac_digits = 0;
    while (i < u.size() && is_dec(u[i])) ++i, ++int_digits;
    bool dot = false;
    if (i < u.size() && u[i] == '.') {
      dot = true;
      ++i;
      while (i < u.size() && is_dec(u[i])) ++i, ++frac_digits;
    }
    // Digits are needed on at least one side of the dot: "1." and ".5" pass, "." alone does not.
    bool mantissa_ok = int_digits > 0 || (dot && frac_digits > 0);
    bool exp_ok = true;
    if (mantissa_ok && i < u.size() && (u[i] == 'e' || u[i] == 'E')) {
      ++i;
      if (i < u.size() && (u[i] == '+' || u[i] == '-')) ++i;
      std::size_t exp_digits = 0;
      while (i < u.size() && is_dec(u[i])) ++i, ++exp_digits;
      exp_ok = exp_digits > 0;
    }
    // The scan must reach the end of the text, so "1.2.3" and "2024-01-01" stay strings, as does
    // "1e" with its empty exponent.
    if (mantissa_ok && exp_ok && i == u.size()) {
      double value = 0;
      // std::from_chars reads a leading "-" but refuses "+", so only the plus is stepped over. `s`
      // cannot be empty here.
      std::from_chars(s.data() + (s[0] == '+' ? 1 : 0), s.data() + s.size(), value);
      v.kind = YValue::Kind::Number;
      v.text = float_text(value);
      return v;
    }
  }
  v.kind = YValue::Kind::String;
  v.text = s;
  return v;
}

// A tag element may hold several tags separated by commas, while an alias keeps its commas.
FrontMatterValues values_of(const YValue& doc) {
  FrontMatterValues out;
  if (doc.kind != YValue::Kind::Mapping) return out;
  out.aliases = as_list(first_present(doc, "aliases", "alias"));
  for (const auto& element : as_list(first_present(doc, "tags", "tag"))) {
    std::string_view rest = element;
    for (;;) {
      std::size_t comma = rest.find(',');
      // Without a comma `comma` is npos and substr takes all that is left. Empty parts are
      // dropped: "a, ,b" gives "a" and "b".
      std::string_view part = trim_ws(rest.substr(0, comma));
      if (!part.empty()) out.tags.emplace_back(part);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return out;
}

// Text without a carriage return comes back as the same view and leaves `storage` untouched;
// otherwise the view points into `storage`, which must outlive it unchanged.
std::string_view with_line_feeds(std::string_view yaml, std::string& storage) {
  if (yaml.find('\r') == std::string_view::npos) return yaml;
  storage.clear();
  storage.reserve(yaml.size());
  for (std::size_t i = 0; i < yaml.size(); ++i) {
    if (yaml[i] != '\r') {
      storage += yaml[i];
      continue;
    }
    storage += '\n';
    // Skips the line feed of a CR LF pair, so "a\r\nb\rc" becomes "a\nb\nc" and not a text with an
    // extra empty line.
    if (i + 1 < yaml.size() && yaml[i + 1] == '\n') ++i;
  }
  return storage;
}

}  // namespace korvel::front_matter
