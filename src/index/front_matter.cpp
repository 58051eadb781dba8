// The front-matter reader callers use. Front matter is nearly always a flat block of
// "key: value" lines, "key:" followed by "- item" lines, or "key: [a, b]", with plain values made
// of letters, digits and a few safe signs. Such a text means the same to every YAML 1.2 reader,
// so it is read here directly, which is much faster than the general parser; anything else
// (quotes, comments, nesting, other signs) goes to the general reader (front_matter_yaml.cpp).
#include "index/front_matter.hpp"

#include <cstdint>
#include <optional>

#include "index/front_matter_value.hpp"

namespace korvel {

namespace {

using front_matter::resolve_plain;
using front_matter::YValue;

bool safe_ascii(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  if (c == '_' || c == '.' || c == '/' || c == '+') return true;
  return !first && (c == '-' || c == ' ');
}

// A plain scalar of safe characters: no indicator, no ": ", no " #", no line break of any kind.
bool safe_plain(std::string_view v) {
  if (v.empty() || v.back() == ' ') return false;
  for (std::size_t i = 0; i < v.size();) {
    unsigned char c = static_cast<unsigned char>(v[i]);
    if (c < 0x80) {
      if (!safe_ascii(static_cast<char>(c), i == 0)) return false;
      ++i;
      continue;
    }
    std::uint32_t cp;
    std::size_t len;
    if (c >= 0xC2 && c < 0xE0 && i + 1 < v.size()) {
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(v[i + 1]) & 0x3Fu);
      len = 2;
    } else if (c >= 0xE0 && c < 0xF0 && i + 2 < v.size()) {
      cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(v[i + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(v[i + 2]) & 0x3Fu);
      len = 3;
    } else if (c >= 0xF0 && c < 0xF5 && i + 3 < v.size()) {
      cp = 0x10000;  // astral characters are ordinary text
      len = 4;
    } else {
      return false;
    }
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(v[i + k]) & 0xC0) != 0x80) return false;
    // Latin-1 controls and spaces, line and paragraph separators, byte-order marks and
    // non-characters are left to the general parser.
    if (cp <= 0xA0 || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF || cp == 0xFFFE ||
        cp == 0xFFFF || (cp >= 0x2000 && cp <= 0x200F) || cp == 0x3000 || cp == 0x1680 ||
        cp == 0x202F || cp == 0x205F)
      return false;
    i += len;
  }
  return true;
}

bool safe_key(std::string_view k) {
  if (k.empty()) return false;
  for (std::size_t i = 0; i < k.size(); ++i) {
    char c = k[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
              (i > 0 && ((c >= '0' && c <= '9') || c == '-'));
    if (!ok) return false;
  }
  return true;
}

// YAML separates tokens on a line with spaces or tabs alike.
bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim_blanks(std::string_view v) {
  while (!v.empty() && is_blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && is_blank(v.back())) v.remove_suffix(1);
  return v;
}

// Reads "[a, b]" of safe items.
std::optional<YValue> read_flow_list(std::string_view v) {
  YValue seq;
  seq.kind = YValue::Kind::Sequence;
  std::string_view inner = trim_blanks(v.substr(1, v.size() - 2));
  if (inner.empty()) return seq;
  for (;;) {
    std::size_t comma = inner.find(',');
    std::string_view item = trim_blanks(inner.substr(0, comma));
    if (!safe_plain(item)) return std::nullopt;
    seq.items.push_back(resolve_plain(std::string(item)));
    if (comma == std::string_view::npos) return seq;
    inner.remove_prefix(comma + 1);
  }
}

// The mapping of a simple front matter, or nothing when the text needs the general parser. A
// repeated key is reported through `duplicate`.
std::optional<YValue> read_simple_mapping(std::string_view yaml, bool& duplicate) {
  YValue map;
  map.kind = YValue::Kind::Mapping;
  front_matter::KeyIndex keys;
  YValue* open_list = nullptr;  // the value of a "key:" line still taking "- item" lines
  std::size_t item_indent = std::string_view::npos;
  std::size_t pos = 0;
  while (pos < yaml.size()) {
    std::size_t lf = yaml.find('\n', pos);
    std::string_view line = yaml.substr(pos, lf == std::string_view::npos ? yaml.npos : lf - pos);
    pos = lf == std::string_view::npos ? yaml.size() : lf + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.find('\r') != std::string_view::npos) return std::nullopt;
    std::size_t indent = line.find_first_not_of(' ');
    // Tabs never indent in YAML; a line of blanks alone is left to the general parser too.
    if (indent == std::string_view::npos || line[indent] == '\t') return std::nullopt;
    if (line[indent] == '-' && open_list && indent + 1 < line.size() && line[indent + 1] == ' ') {
      if (item_indent != std::string_view::npos && indent != item_indent) return std::nullopt;
      item_indent = indent;
      std::string_view item = line.substr(indent + 2);
      while (!item.empty() && is_blank(item.back())) item.remove_suffix(1);
      if (!safe_plain(item)) return std::nullopt;
      if (open_list->kind == YValue::Kind::Null) open_list->kind = YValue::Kind::Sequence;
      open_list->items.push_back(resolve_plain(std::string(item)));
      continue;
    }
    if (indent != 0) return std::nullopt;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view key = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    if (!value.empty() && !is_blank(value.front())) return std::nullopt;
    value = trim_blanks(value);
    if (!safe_key(key)) return std::nullopt;
    // A key is a plain scalar like any other: "null" and "NULL" are one key, and so are "true"
    // and "True".
    YValue k = resolve_plain(std::string(key));
    if (keys.repeats(map.members, k)) duplicate = true;
    YValue v;
    if (value.empty()) {
      // A null, or the start of a block sequence.
    } else if (value.front() == '[' && value.back() == ']' &&
               value.find_first_of("[]", 1) == value.size() - 1) {
      auto list = read_flow_list(value);
      if (!list) return std::nullopt;
      v = std::move(*list);
    } else if (safe_plain(value)) {
      v = resolve_plain(std::string(value));
    } else {
      return std::nullopt;
    }
    bool takes_items = value.empty();
    map.members.emplace_back(std::move(k), std::move(v));
    open_list = takes_items ? &map.members.back().second : nullptr;
    item_indent = std::string_view::npos;
  }
  return map;
}

}  // namespace

FrontMatterValues read_front_matter(std::string_view text) {
  std::string storage;
  std::string_view yaml = front_matter::with_line_feeds(text, storage);
  // Only the four keys matter: a text in which none of them can be spelled (not even through a
  // quoted escape) needs no parse.
  if (yaml.find("alias") == std::string_view::npos && yaml.find("tag") == std::string_view::npos &&
      yaml.find('\\') == std::string_view::npos)
    return {};
  bool duplicate = false;
  if (auto simple = read_simple_mapping(yaml, duplicate)) {
    // YAML refuses a repeated key, and the general parser refuses it the same way.
    if (duplicate) return {};
    return front_matter::values_of(*simple);
  }
  return read_front_matter_general(yaml);
}

}  // namespace korvel
