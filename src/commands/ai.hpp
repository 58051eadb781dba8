#pragma once
// The AI chat client: one prompt to an OpenAI-style or Anthropic-style service, one answer.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "settings/config.hpp"
#include "util/result.hpp"

namespace korvel {

inline constexpr std::chrono::seconds kAiRequestTimeout{120};
// The longest reply body read, far above any chat answer; past it the exchange is abandoned.
inline constexpr std::size_t kAiReplyCap = 8 * 1024 * 1024;

// The prompt as sent: longer than 60,000 characters, it is cut and a note is appended.
std::string cap_prompt(std::string prompt);

// The body cut to at most 300 bytes without splitting a UTF-8 character.
std::string body_excerpt(std::string_view body);

// Sends the exchange and returns the answer text. Blocking. The time-out is a parameter only so
// that tests can shorten it.
Result<std::string> send_chat_request(const AppSettings& settings, const std::string& prompt,
                                      const std::optional<std::string>& system,
                                      std::chrono::milliseconds timeout = kAiRequestTimeout);

}  // namespace korvel
