#include "index/front_matter.hpp"

#include <fmt/format.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "index/unicode_ws.hpp"

namespace korvel {

namespace {

// A generic YAML value after core-schema resolution.
struct YValue {
  enum class Kind { Null, String, Number, Bool, Sequence, Mapping };
  Kind kind = Kind::Null;
  std::string text;  // string contents, a number's decimal text, "true"/"false"
  std::vector<YValue> items;
  std::vector<std::pair<YValue, YValue>> members;

  bool operator==(const YValue&) const = default;
};

struct DuplicateKey {};
struct TooManyCopies {};

// Anchors and aliases let a few bytes stand for a huge tree ("a: &a [x, x]", "b: &b [*a, *a]",
// ...). Every node copied for an anchor or an alias counts against this budget; past it the
// front matter is refused like any invalid YAML.
constexpr std::size_t kCopiedNodeBudget = 10'000;

std::size_t node_count(const YValue& v) {
  std::size_t n = 1;
  for (const auto& item : v.items) n += node_count(item);
  for (const auto& [key, value] : v.members) n += node_count(key) + node_count(value);
  return n;
}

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

std::string integer_text(std::string_view digits, int base, bool negative) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    // Too large for 64 bits: keep the decimal digits as written.
    std::string text(digits);
    while (text.size() > 1 && text[0] == '0') text.erase(0, 1);
    return negative ? "-" + text : text;
  }
  if (value == 0) return "0";
  return (negative ? "-" : "") + std::to_string(value);
}

std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// Resolves a plain scalar by the YAML 1.2 core schema.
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
  if (all_digits(unsigned_part, is_dec)) {
    v.kind = YValue::Kind::Number;
    v.text = integer_text(unsigned_part, 10, negative);
    return v;
  }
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
    bool mantissa_ok = int_digits > 0 || (dot && frac_digits > 0);
    bool exp_ok = true;
    if (mantissa_ok && i < u.size() && (u[i] == 'e' || u[i] == 'E')) {
      ++i;
      if (i < u.size() && (u[i] == '+' || u[i] == '-')) ++i;
      std::size_t exp_digits = 0;
      while (i < u.size() && is_dec(u[i])) ++i, ++exp_digits;
      exp_ok = exp_digits > 0;
    }
    if (mantissa_ok && exp_ok && i == u.size()) {
      double value = 0;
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

YValue resolve_scalar(const std::string& tag, const std::string& value) {
  static constexpr std::string_view kCore = "tag:yaml.org,2002:";
  if (tag == "?") return resolve_plain(value);
  if (tag.starts_with(kCore)) {
    std::string_view type = std::string_view(tag).substr(kCore.size());
    if (type == "int" || type == "float" || type == "bool" || type == "null") {
      YValue v = resolve_plain(value);
      if (v.kind != YValue::Kind::String) return v;
    }
  }
  YValue v;
  v.kind = YValue::Kind::String;
  v.text = value;
  return v;
}

// Builds one document's value from the parser's events, refusing duplicate mapping keys.
class Builder final : public YAML::EventHandler {
 public:
  std::optional<YValue> take() { return std::move(result_); }

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override { add(YValue{}, anchor); }
  void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
    auto it = anchors_.find(anchor);
    if (it == anchors_.end()) return add(YValue{}, 0);
    charge(it->second.second);
    add(it->second.first, 0);
  }
  void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    add(resolve_scalar(tag, value), anchor);
  }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    YValue v;
    v.kind = YValue::Kind::Sequence;
    stack_.push_back({std::move(v), anchor, std::nullopt});
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    YValue v;
    v.kind = YValue::Kind::Mapping;
    stack_.push_back({std::move(v), anchor, std::nullopt});
  }
  void OnMapEnd() override { close(); }

 private:
  struct Open {
    YValue value;
    YAML::anchor_t anchor;
    std::optional<YValue> pending_key;
  };

  void close() {
    Open top = std::move(stack_.back());
    stack_.pop_back();
    add(std::move(top.value), top.anchor);
  }

  void charge(std::size_t nodes) {
    copied_ += nodes;
    if (copied_ > kCopiedNodeBudget) throw TooManyCopies{};
  }

  void add(YValue v, YAML::anchor_t anchor) {
    if (anchor) {
      std::size_t nodes = node_count(v);
      charge(nodes);
      anchors_[anchor] = {v, nodes};
    }
    if (stack_.empty()) {
      result_ = std::move(v);
      return;
    }
    Open& top = stack_.back();
    if (top.value.kind == YValue::Kind::Sequence) {
      top.value.items.push_back(std::move(v));
    } else if (!top.pending_key) {
      for (const auto& member : top.value.members)
        if (member.first == v) throw DuplicateKey{};
      top.pending_key = std::move(v);
    } else {
      top.value.members.emplace_back(std::move(*top.pending_key), std::move(v));
      top.pending_key.reset();
    }
  }

  std::vector<Open> stack_;
  std::map<YAML::anchor_t, std::pair<YValue, std::size_t>> anchors_;  // value, node count
  std::size_t copied_ = 0;
  std::optional<YValue> result_;
};

std::optional<YValue> parse_single_document(std::string_view yaml) {
  try {
    std::istringstream stream{std::string(yaml)};
    YAML::Parser parser(stream);
    Builder builder;
    if (!parser.HandleNextDocument(builder)) return YValue{};
    std::optional<YValue> value = builder.take();
    Builder second;
    if (parser.HandleNextDocument(second)) return std::nullopt;
    return value ? value : YValue{};
  } catch (const YAML::Exception&) {
    return std::nullopt;
  } catch (const DuplicateKey&) {
    return std::nullopt;
  } catch (const TooManyCopies&) {
    return std::nullopt;
  }
}

const YValue* member(const YValue& map, std::string_view key) {
  for (const auto& [k, v] : map.members)
    if (k.kind == YValue::Kind::String && k.text == key) return &v;
  return nullptr;
}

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

const YValue* first_present(const YValue& map, std::string_view key, std::string_view fallback) {
  const YValue* v = member(map, key);
  return v ? v : member(map, fallback);
}

// ---- The common shape, read without the general parser ----
// Front matter is nearly always a flat block of "key: value" lines, "key:" followed by "- item"
// lines, or "key: [a, b]", with plain values made of letters, digits and a few safe signs. Such a
// text means the same to every YAML 1.2 reader, so it is read directly; anything else (quotes,
// comments, nesting, other signs) goes to the general parser.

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
    YValue k;
    k.kind = YValue::Kind::String;
    k.text = std::string(key);
    for (const auto& member : map.members)
      if (member.first == k) duplicate = true;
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

FrontMatterValues values_of(const YValue& doc) {
  FrontMatterValues out;
  if (doc.kind != YValue::Kind::Mapping) return out;
  out.aliases = as_list(first_present(doc, "aliases", "alias"));
  for (const auto& element : as_list(first_present(doc, "tags", "tag"))) {
    std::string_view rest = element;
    for (;;) {
      std::size_t comma = rest.find(',');
      std::string_view part = trim_ws(rest.substr(0, comma));
      if (!part.empty()) out.tags.emplace_back(part);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return out;
}

// YAML reads CR LF and a lone CR as line breaks, and each as one line feed; both paths read
// the text with its breaks made line feeds.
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
    if (i + 1 < yaml.size() && yaml[i + 1] == '\n') ++i;
  }
  return storage;
}

}  // namespace

FrontMatterValues read_front_matter_general(std::string_view text) {
  std::string storage;
  std::string_view yaml = with_line_feeds(text, storage);
  std::optional<YValue> doc = parse_single_document(yaml);
  if (!doc) return {};
  return values_of(*doc);
}

FrontMatterValues read_front_matter(std::string_view text) {
  std::string storage;
  std::string_view yaml = with_line_feeds(text, storage);
  // Only the four keys matter: a text in which none of them can be spelled (not even through a
  // quoted escape) needs no parse.
  if (yaml.find("alias") == std::string_view::npos && yaml.find("tag") == std::string_view::npos &&
      yaml.find('\\') == std::string_view::npos)
    return {};
  bool duplicate = false;
  if (auto simple = read_simple_mapping(yaml, duplicate)) {
    // YAML refuses a repeated key, and the general parser refuses it the same way.
    if (duplicate) return {};
    return values_of(*simple);
  }
  return read_front_matter_general(yaml);
}

}  // namespace korvel
