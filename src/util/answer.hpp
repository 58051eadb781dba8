#pragma once
// What a command answers: a JSON value, or JSON text already written. Lists of thousands of
// records are written straight from the records as text, never built as a value tree first; both
// forms give the same bytes to the page.
#include <string>
#include <utility>
#include <variant>

#include "util/json.hpp"
#include "util/result.hpp"

namespace korvel {

// The compact text of a value, as every reply and event carries it: no spaces, invalid UTF-8
// replaced by U+FFFD.
inline std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

class Answer {
 public:
  Answer(Json value) : form_(std::move(value)) {}  // NOLINT: a value is an answer
  // `json_text` must be one valid, compact JSON value.
  static Answer text(std::string json_text) { return Answer(Text{std::move(json_text)}); }

  bool is_text() const { return std::holds_alternative<Text>(form_); }
  // The compact JSON text of the answer.
  std::string dump() const {
    if (const auto* text = std::get_if<Text>(&form_)) return text->json;
    return dump_compact(std::get<Json>(form_));
  }
  // Appends the compact text to `out` without an intermediate copy of a text answer.
  void append_to(std::string& out) const {
    if (const auto* text = std::get_if<Text>(&form_))
      out += text->json;
    else
      out += dump_compact(std::get<Json>(form_));
  }
  // Moves a text answer's text out (empty for a value answer).
  std::string take_text() && {
    if (auto* text = std::get_if<Text>(&form_)) return std::move(text->json);
    return {};
  }
  // The answer as a value (parses a text answer; for callers that inspect it).
  Json to_json() const {
    if (const auto* text = std::get_if<Text>(&form_)) return Json::parse(text->json);
    return std::get<Json>(form_);
  }

 private:
  struct Text {
    std::string json;
  };
  explicit Answer(Text text) : form_(std::move(text)) {}

  std::variant<Json, Text> form_;
};

// The reply envelope the page receives: {"ok":value} or {"err":text}.
inline std::string reply_envelope(const Result<Answer>& result) {
  if (!result) return dump_compact(Json{{"err", result.error()}});
  std::string out = "{\"ok\":";
  result->append_to(out);
  out += '}';
  return out;
}

// The same, taking a text answer's own buffer: a list of many megabytes is wrapped where it
// lies (in place when it was given room) instead of being copied into a new string.
inline std::string reply_envelope(Result<Answer>&& result) {
  if (!result || !result->is_text()) return reply_envelope(std::as_const(result));
  std::string out = std::move(*result).take_text();
  out.insert(0, "{\"ok\":");
  out += '}';
  return out;
}

}  // namespace korvel
