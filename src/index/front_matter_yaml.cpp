// The general front-matter reader: the events of a YAML 1.2 parser (libfyaml) built into one
// document. It reads every text YAML 1.2 allows and refuses every other; callers use
// read_front_matter (front_matter.cpp), which comes here only for texts its shortcut cannot read.
#include <libfyaml.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/front_matter.hpp"
#include "index/front_matter_value.hpp"
#include "util/text.hpp"

namespace korvel {

namespace {

using front_matter::resolve_plain;
using front_matter::YValue;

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

std::string_view token_text(fy_token* token) {
  if (!token) return {};
  std::size_t length = 0;
  const char* text = fy_token_get_text(token, &length);
  return text ? std::string_view(text, length) : std::string_view();
}

// An anchor's or alias's name ("a" of "&a" and "*a"); nothing without a token. The name is
// copied: the token goes with its event.
std::optional<std::string> anchor_name(fy_token* token) {
  if (!token) return std::nullopt;
  const char* name = fy_token_get_text0(token);
  return std::string(name ? name : "");
}

// A scalar's value by the core schema: a plain scalar without a tag is resolved; a core tag of
// int, float, bool or null is honoured when the text has that form; anything else is a string.
YValue resolve_scalar(fy_token* tag_token, fy_token* value_token) {
  std::string value(token_text(value_token));
  if (!tag_token) {
    if (fy_token_scalar_style(value_token) == FYSS_PLAIN) return resolve_plain(value);
  } else {
    // The tag's text with its handle expanded ("!!int" reads "tag:yaml.org,2002:int").
    const char* tag = fy_token_get_text0(tag_token);
    std::string_view type = tag ? std::string_view(tag) : std::string_view();
    static constexpr std::string_view kCore = "tag:yaml.org,2002:";
    if (type.starts_with(kCore)) {
      type.remove_prefix(kCore.size());
      if (type == "int" || type == "float" || type == "bool" || type == "null") {
        YValue v = resolve_plain(value);
        if (v.kind != YValue::Kind::String) return v;
      }
    }
  }
  YValue v;
  v.kind = YValue::Kind::String;
  v.text = std::move(value);
  return v;
}

// Builds one document's value from the parser's events. Fails (nothing) on a duplicate mapping
// key, an alias of an anchor not yet complete, or when the copies run over the budget.
class Builder {
 public:
  // False when the document cannot be taken.
  bool on_event(const fy_event& event) {
    switch (event.type) {
      case FYET_SCALAR:
        return add(resolve_scalar(event.scalar.tag, event.scalar.value),
                   anchor_name(event.scalar.anchor));
      case FYET_ALIAS: {
        auto it = anchors_.find(anchor_name(event.alias.anchor).value_or(""));
        if (it == anchors_.end() || !charge(it->second.second)) return false;
        return add(it->second.first, std::nullopt);
      }
      case FYET_SEQUENCE_START:
        return open(YValue::Kind::Sequence, anchor_name(event.sequence_start.anchor));
      case FYET_MAPPING_START:
        return open(YValue::Kind::Mapping, anchor_name(event.mapping_start.anchor));
      case FYET_SEQUENCE_END:
      case FYET_MAPPING_END: {
        Open top = std::move(stack_.back());
        stack_.pop_back();
        return add(std::move(top.value), top.anchor);
      }
      default:
        return true;
    }
  }

  // The document's value; null for a stream without a document.
  YValue take() { return std::move(result_).value_or(YValue{}); }

 private:
  struct Open {
    YValue value;
    std::optional<std::string> anchor;
    std::optional<YValue> pending_key;
  };

  bool open(YValue::Kind kind, std::optional<std::string> anchor) {
    YValue v;
    v.kind = kind;
    stack_.push_back({std::move(v), std::move(anchor), std::nullopt});
    return true;
  }

  bool charge(std::size_t nodes) {
    copied_ += nodes;
    return copied_ <= kCopiedNodeBudget;
  }

  bool add(YValue v, std::optional<std::string> anchor) {
    if (anchor) {
      std::size_t nodes = node_count(v);
      if (!charge(nodes)) return false;
      // A later anchor of the same name replaces the earlier one.
      anchors_.insert_or_assign(std::move(*anchor), std::pair{v, nodes});
    }
    if (stack_.empty()) {
      result_ = std::move(v);
      return true;
    }
    Open& top = stack_.back();
    if (top.value.kind == YValue::Kind::Sequence) {
      top.value.items.push_back(std::move(v));
    } else if (!top.pending_key) {
      for (const auto& member : top.value.members)
        if (member.first == v) return false;
      top.pending_key = std::move(v);
    } else {
      top.value.members.emplace_back(std::move(*top.pending_key), std::move(v));
      top.pending_key.reset();
    }
    return true;
  }

  std::vector<Open> stack_;
  std::map<std::string, std::pair<YValue, std::size_t>> anchors_;  // value, node count
  std::size_t copied_ = 0;
  std::optional<YValue> result_;
};

struct DiagDeleter {
  void operator()(fy_diag* diag) const { fy_diag_destroy(diag); }
};
struct ParserDeleter {
  void operator()(fy_parser* parser) const { fy_parser_destroy(parser); }
};

// A parser of YAML 1.2 (JSON mode never guessed) that keeps its error messages to itself.
std::unique_ptr<fy_parser, ParserDeleter> make_parser(std::unique_ptr<fy_diag, DiagDeleter>& diag) {
  fy_diag_cfg diag_cfg;
  fy_diag_cfg_default(&diag_cfg);
  diag_cfg.fp = nullptr;
  diag_cfg.output_fn = [](fy_diag*, void*, const char*, size_t) {};
  diag_cfg.level = FYET_MAX;
  diag.reset(fy_diag_create(&diag_cfg));
  if (!diag) return nullptr;
  fy_parse_cfg cfg{};
  cfg.flags =
      static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2 | FYPCF_JSON_NONE);
  cfg.diag = diag.get();
  return std::unique_ptr<fy_parser, ParserDeleter>(fy_parser_create(&cfg));
}

// Directives ("%YAML 1.2") must be followed by a "---" line before the document; the parser
// also takes a document that follows them without one.
bool directives_closed(std::string_view yaml) {
  bool directives = false;
  for (std::size_t pos = 0; pos < yaml.size();) {
    std::size_t lf = yaml.find('\n', pos);
    std::string_view line = yaml.substr(pos, lf == std::string_view::npos ? yaml.npos : lf - pos);
    pos = lf == std::string_view::npos ? yaml.size() : lf + 1;
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos || line[start] == '#') continue;
    if (line.front() == '%') {
      directives = true;
      continue;
    }
    if (!directives) return true;
    return line.starts_with("---") && (line.size() == 3 || line[3] == ' ' || line[3] == '\t');
  }
  return !directives;
}

std::optional<YValue> parse_single_document(std::string_view yaml) {
  // A YAML stream is Unicode text; the parser can also loop for ever on some invalid bytes.
  if (!is_valid_utf8(yaml) || !directives_closed(yaml)) return std::nullopt;
  std::unique_ptr<fy_diag, DiagDeleter> diag;
  auto parser = make_parser(diag);
  if (!parser || fy_parser_set_string(parser.get(), yaml.data(), yaml.size()) != 0)
    return std::nullopt;
  auto free_event = [&](fy_event* event) { fy_parser_event_free(parser.get(), event); };
  Builder builder;
  int documents = 0;
  bool taken = true;
  while (fy_event* raw = fy_parser_parse(parser.get())) {
    std::unique_ptr<fy_event, decltype(free_event)> event(raw, free_event);
    if (event->type == FYET_DOCUMENT_START && ++documents > 1) taken = false;
    if (taken && !builder.on_event(*event)) taken = false;
    if (!taken) break;
  }
  if (!taken || fy_parser_get_stream_error(parser.get())) return std::nullopt;
  return builder.take();
}

}  // namespace

FrontMatterValues read_front_matter_general(std::string_view text) {
  std::string storage;
  std::string_view yaml = front_matter::with_line_feeds(text, storage);
  std::optional<YValue> doc = parse_single_document(yaml);
  if (!doc) return {};
  return front_matter::values_of(*doc);
}

}  // namespace korvel
