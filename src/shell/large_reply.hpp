#pragma once
// Large call replies and the way they reach the page. The script message reply turns its text
// into a JS string in this process and copies it again into the web process; for a list of
// thousands of notes that costs several parses of the text. A reply past kLargeReply is
// therefore kept here under a one-time token, the page receives {"bulk":token}, and the
// program's web process module (web_process/large_replies.cpp) asks for it by that token and
// receives the envelope text in a sealed memory file (in all-ASCII form, every other character
// written as its \u escape), which it parses straight into the page. An event payload past
// kLargeEvent goes the same way: evaluated as part of a script, a payload of megabytes holds the
// page for a large part of a second.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"
#include "util/unique_fd.hpp"

namespace korvel::shell {

// Names shared with the web process module.
inline constexpr std::string_view kTakeMessage = "korvel-take-reply";
// A large call from the page: its text in a memory file, followed by the long texts taken out of
// its arguments; the message's parameter ("(tat)") gives the length of the call's text and of
// each text after it. The answer is the envelope text.
inline constexpr std::string_view kCallMessage = "korvel-large-call";
inline constexpr std::size_t kLargeReply = 64 * 1024;
inline constexpr std::size_t kLargeEvent = 64 * 1024;

// A large call as it came: the call's JSON text and the long texts of its arguments, in order.
struct LargeCall {
  std::string_view call;
  std::vector<std::string_view> texts;
};
// Cuts the content of a large call's memory file by the lengths its message gave; refused when
// they do not add up to the whole content.
Result<LargeCall> split_large_call(std::string_view content, std::uint64_t call_length,
                                   std::span<const std::uint64_t> text_lengths);
// Puts the texts back into the parsed call: its "texts" names, in order, the key of "args" each
// one belongs under. Refused (and `call` left as it was) unless the names and the texts match one
// for one, each name is new to "args" and each text is valid UTF-8. A call without texts and
// without "texts" is left as it is.
Status restore_texts(Json& call, std::span<const std::string_view> texts);

class LargeReplies {
 public:
  // Keeps an envelope text, `before` + `text` + `after`, and returns its token (32 hex digits
  // from the system's random source); when no token can be made the text is left with the
  // caller. The parts spare a copy of a large answer into its envelope; the first `skip` bytes
  // of `text` are no part of it (room its writer left in front).
  Result<std::string> keep(std::string&& text, std::string_view before = {},
                           std::string_view after = {}, std::size_t skip = 0);
  // Hands out the envelope of a token once, as a sealed memory file holding the all-ASCII text
  // and a final NUL; an unknown or already used token is refused.
  Result<UniqueFd> take(std::string_view token);
  // The page went away (a new document, an ended web process): nothing kept can be asked for.
  void clear();
  // Counts documents: a reply to a call of an earlier document is never kept.
  std::uint64_t generation() const { return generation_; }
  std::size_t kept_bytes() const { return bytes_; }

 private:
  struct Entry {
    std::string token;
    std::string before;
    std::string text;
    std::size_t skip;
    std::string after;
  };
  std::deque<Entry> entries_;
  std::size_t bytes_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace korvel::shell
