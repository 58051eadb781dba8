#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace korvel {
// Records keep their fields in declaration order; free-form objects (request bodies,
// JSON-RPC messages) use nlohmann::json, whose keys are sorted.
using Json = nlohmann::ordered_json;

// The texts of the {"type": "text", "text": ...} blocks of a content array, joined in order;
// other blocks and anything that is not such an array are skipped. Both the messages API and MCP
// tool results answer in this shape.
inline std::string join_text_blocks(const nlohmann::json& content) {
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
