// The general front-matter reader: the YAML parser's events built into one document, from the
// text as the grammar pass (front_matter_syntax.cpp) hands it on. Callers use read_front_matter
// (front_matter.cpp), which comes here only for texts its shortcut cannot read.
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <map>
#include <optional>
#include <sstream>

#include "index/front_matter.hpp"
#include "index/front_matter_syntax.hpp"
#include "index/front_matter_value.hpp"

namespace korvel {

namespace {

using front_matter::resolve_plain;
using front_matter::YValue;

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
    stack_.push_back({std::move(v), anchor, std::nullopt, {}});
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    YValue v;
    v.kind = YValue::Kind::Mapping;
    stack_.push_back({std::move(v), anchor, std::nullopt, {}});
  }
  void OnMapEnd() override { close(); }

 private:
  struct Open {
    YValue value;
    YAML::anchor_t anchor;
    std::optional<YValue> pending_key;
    front_matter::KeyIndex keys;  // of a mapping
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
      if (top.keys.repeats(top.value.members, v)) throw DuplicateKey{};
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

}  // namespace

FrontMatterValues read_front_matter_general(std::string_view text) {
  std::string storage;
  std::string_view yaml = front_matter::with_line_feeds(text, storage);
  std::optional<std::string> conformed = front_matter::conform_to_yaml(yaml);
  if (!conformed) return {};
  std::optional<YValue> doc = parse_single_document(*conformed);
  if (!doc) return {};
  return front_matter::values_of(*doc);
}

}  // namespace korvel
