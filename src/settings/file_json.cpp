#include "settings/file_json.hpp"

#include <set>
#include <string>
#include <vector>

namespace korvel {

namespace {

// Nesting beyond this is refused: the JSON library copies an object's members recursively when
// it grows, so a pathological file could otherwise exhaust the stack.
constexpr std::size_t kMaxDepth = kMaxJsonDepth;

// What an object or array of the file stands for, found from where it sits.
enum class Place { Settings, ServerList, Server, ToolMap, SnippetList, Snippet, Other };

bool is_record(Place place) {
  return place == Place::Settings || place == Place::Server || place == Place::ToolMap ||
         place == Place::Snippet;
}

// A SAX pass that checks what the DOM parser would let through: a key named twice in a record
// (the DOM keeps the later value silently) and a negative sync_interval_minutes ("-0" included,
// which the DOM could not tell from 0).
class StrictChecks {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(number_integer_t) {
    // Only a token with a minus sign arrives here; unsigned values come as number_unsigned.
    if (!stack_.empty() && stack_.back().place == Place::Settings &&
        stack_.back().key == "sync_interval_minutes")
      return refuse();
    return scalar();
  }
  bool number_unsigned(number_unsigned_t) { return scalar(); }
  bool number_float(number_float_t, const string_t&) { return scalar(); }
  bool string(string_t&) { return scalar(); }
  bool binary(binary_t&) { return refuse(); }
  bool start_object(std::size_t) { return open(); }
  bool key(string_t& name) {
    Frame& frame = stack_.back();
    if (is_record(frame.place) && !frame.keys.insert(name).second) return refuse();
    frame.key = name;
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return refuse();
  }

  bool ok() const { return ok_; }

 private:
  struct Frame {
    Place place;
    std::string key;  // the latest key, for objects
    std::set<std::string> keys;
  };

  bool scalar() { return true; }
  bool open() {
    if (stack_.size() >= kMaxDepth) return refuse();
    stack_.push_back({child_place(), {}, {}});
    return true;
  }
  bool refuse() {
    ok_ = false;
    return false;
  }

  Place child_place() const {
    if (stack_.empty()) return Place::Settings;
    const Frame& parent = stack_.back();
    switch (parent.place) {
      case Place::Settings:
        if (parent.key == "mcp_configs") return Place::ServerList;
        if (parent.key == "css_snippets") return Place::SnippetList;
        return Place::Other;
      case Place::ServerList:
        return Place::Server;
      case Place::SnippetList:
        return Place::Snippet;
      case Place::Server:
        return parent.key == "tool_map" ? Place::ToolMap : Place::Other;
      default:
        return Place::Other;
    }
  }

  std::vector<Frame> stack_;
  bool ok_ = true;
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

Result<Json> parse_settings_json(std::string_view bytes) {
  // The parser would skip a leading byte-order mark and stop at a NUL byte as if the input
  // ended there; both make the file invalid.
  if (bytes.starts_with(kByteOrderMark)) return fail("byte-order mark");
  if (bytes.find('\0') != std::string_view::npos) return fail("NUL byte");
  StrictChecks checks;
  bool parsed = Json::sax_parse(bytes.begin(), bytes.end(), &checks, Json::input_format_t::json,
                                /*strict=*/true, /*ignore_comments=*/false);
  if (!parsed || !checks.ok()) return fail("invalid JSON");
  Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail("invalid JSON");
  return value;
}

}  // namespace korvel
