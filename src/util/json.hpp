#pragma once
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace korvel {
// Records keep their fields in declaration order; free-form objects (request bodies,
// JSON-RPC messages) use FreeJson, whose keys are sorted.
using Json = nlohmann::ordered_json;
using FreeJson = nlohmann::json;

// How deep arrays and objects may nest in JSON that comes from outside (files, peers, the page,
// the command line). The JSON library copies and compares values recursively, so deeper text
// could exhaust the stack; it is refused before it is parsed.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Whether no array or object of `text` opens deeper than `max_depth` levels. The scan follows
// strings and their escapes the way the parser does, so the parser never reaches a deeper
// level; it does not check anything else.
bool json_depth_within(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Parses outside text without exceptions: a discarded value when the text is not JSON or nests
// deeper than kMaxJsonDepth.
template <class J>
J parse_json_bounded(std::string_view text) {
  if (!json_depth_within(text)) return J(J::value_t::discarded);
  return J::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

// The texts of the {"type": "text", "text": ...} blocks of a content array, joined in order;
// other blocks and anything that is not such an array are skipped. Both the messages API and MCP
// tool results answer in this shape.
inline std::string join_text_blocks(const FreeJson& content) {
  std::string joined;
  if (!content.is_array()) return joined;
  for (const auto& block : content) {
    if (!block.is_object()) continue;
    auto type = block.find("type");
    auto text = block.find("text");
    if (type != block.end() && *type == "text" && text != block.end() && text->is_string())
      joined += text->get_ref<const std::string&>();
  }
  return joined;
}

}  // namespace korvel
