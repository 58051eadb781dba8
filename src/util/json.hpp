#pragma once
#include <nlohmann/json.hpp>

namespace korvel {
// Records keep their fields in declaration order; free-form objects (request bodies,
// JSON-RPC messages) use nlohmann::json, whose keys are sorted.
using Json = nlohmann::ordered_json;
}  // namespace korvel
