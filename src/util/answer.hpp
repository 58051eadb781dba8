#pragma once
// What a command answers: a JSON value, or JSON text already written. Lists of thousands of
// records are written straight from the records as text, never built as a value tree first; both
// forms give the same bytes to the page.
#include <string>
#include <string_view>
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
  static Answer text(std::string json_text) { return Answer(Text{std::move(json_text), 0}); }
  // The same, where the text is `buffer` from `begin` on: the bytes before it are room into
  // which an envelope may be written in place.
  static Answer text_in(std::string buffer, std::size_t begin) {
    return Answer(Text{std::move(buffer), begin});
  }

  bool is_text() const { return std::holds_alternative<Text>(form_); }
  // The compact JSON text of the answer.
  std::string dump() const {
    if (const auto* text = std::get_if<Text>(&form_)) return std::string(text->view());
    return dump_compact(std::get<Json>(form_));
  }
  // Appends the compact text to `out` without an intermediate copy of a text answer.
  void append_to(std::string& out) const {
    if (const auto* text = std::get_if<Text>(&form_))
      out += text->view();
    else
      out += dump_compact(std::get<Json>(form_));
  }
  // Moves a text answer's text out (empty for a value answer).
  std::string take_text() && {
    auto [buffer, begin] = std::move(*this).take_buffer();
    buffer.erase(0, begin);
    return std::move(buffer);
  }
  // Moves a text answer's buffer out with the offset at which its text begins (empty for a
  // value answer).
  std::pair<std::string, std::size_t> take_buffer() && {
    if (auto* text = std::get_if<Text>(&form_)) return {std::move(text->json), text->begin};
    return {};
  }
  // The answer as a value (parses a text answer; for callers that inspect it).
  Json to_json() const {
    if (const auto* text = std::get_if<Text>(&form_)) return Json::parse(text->view());
    return std::get<Json>(form_);
  }

 private:
  struct Text {
    std::string json;
    std::size_t begin;
    std::string_view view() const { return std::string_view(json).substr(begin); }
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
// lies (in the room before it when it was given some) instead of being copied into a new string.
inline std::string reply_envelope(Result<Answer>&& result) {
  if (!result || !result->is_text()) return reply_envelope(std::as_const(result));
  constexpr std::string_view kOpen = "{\"ok\":";
  auto [out, begin] = std::move(*result).take_buffer();
  if (begin >= kOpen.size()) {
    out.replace(begin - kOpen.size(), kOpen.size(), kOpen);
    out.erase(0, begin - kOpen.size());
  } else {
    out.erase(0, begin);
    out.insert(0, kOpen);
  }
  out += '}';
  return out;
}

}  // namespace korvel
