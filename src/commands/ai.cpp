/*
 * Turns one prompt into one HTTP exchange with a chat service and returns the text of the answer.
 * The command loads the settings, refuses to go on without a key, caps the prompt and hands over
 * to send_chat_request, which builds the URL, headers and body, posts them and reads the reply.
 * The provider setting decides the request's form and must decide the reply's parser the same way.
 * Failures come back as message texts, including exceptions thrown during the exchange.
 */
#include "commands/ai.hpp"

#include <fmt/format.h>

#include <exception>
#include <nlohmann/json.hpp>

#include "app/command_table.hpp"
#include "platform/http.hpp"
#include "util/text.hpp"
#include "util/trim.hpp"

namespace korvel {

namespace {

constexpr std::size_t kPromptCap = 60'000;
constexpr std::size_t kExcerptBytes = 300;
constexpr const char* kCutNote = "\n…（内容过长已截断）";

// The mask keeps the top two bits: 0xB8 gives 0x80 and continues a UTF-8 character, while 0xE4
// gives 0xC0 and starts one.
bool is_continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// The match is exact; any other provider text, the empty one included, gets the OpenAI-style
// exchange.
bool is_anthropic(const AppSettings& settings) {
  return settings.ai_provider == "anthropic";
}

// The base may be given with or without "/v1" and with trailing slashes: "host", "host/" and
// "host/v1/" all lead to "host/v1/chat/completions". The slashes must go first, or "host/v1/"
// would miss the suffix test and get "/v1" twice.
std::string request_url(const AppSettings& settings) {
  std::string base(trim_ws(settings.ai_base_url));
  while (!base.empty() && base.back() == '/') base.pop_back();
  const char* tail = is_anthropic(settings) ? "/messages" : "/chat/completions";
  return ends_with(base, "/v1") ? base + tail : base + "/v1" + tail;
}

// The system text travels as a top-level field for Anthropic, but as a message of its own
// otherwise, pushed before the user's so that it comes first.
FreeJson request_body(const AppSettings& settings, const std::string& prompt,
                      const std::optional<std::string>& system) {
  FreeJson body = FreeJson::object();
  FreeJson messages = FreeJson::array();
  if (is_anthropic(settings)) {
    body["max_tokens"] = 4096;
    if (system) body["system"] = *system;
  } else {
    body["stream"] = false;
    if (system) messages.push_back({{"content", *system}, {"role", "system"}});
  }
  messages.push_back({{"content", prompt}, {"role", "user"}});
  body["messages"] = std::move(messages);
  body["model"] = settings.ai_model;
  return body;
}

std::vector<std::pair<std::string, std::string>> request_headers(const AppSettings& settings) {
  std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "application/json"}};
  if (is_anthropic(settings)) {
    headers.emplace_back("x-api-key", settings.ai_api_key);
    headers.emplace_back("anthropic-version", "2023-06-01");
  } else {
    headers.emplace_back("Authorization", "Bearer " + settings.ai_api_key);
  }
  return headers;
}

// Looks for error.message first, then for a top-level message. Each level's type is checked before
// it is entered, so a reply of another shape ends in the fixed text.
std::string service_message(const FreeJson& body) {
  if (body.is_object()) {
    auto error = body.find("error");
    if (error != body.end() && error->is_object()) {
      auto message = error->find("message");
      if (message != error->end() && message->is_string()) return message->get<std::string>();
    }
    auto message = body.find("message");
    if (message != body.end() && message->is_string()) return message->get<std::string>();
  }
  return "未知错误";
}

std::optional<std::string> openai_answer(const FreeJson& body) {
  if (!body.is_object()) return std::nullopt;
  auto choices = body.find("choices");
  // The empty check has to come before index 0 is read, as indexing a const array past its end is
  // undefined.
  if (choices == body.end() || !choices->is_array() || choices->empty()) return std::nullopt;
  const FreeJson& first = (*choices)[0];
  if (!first.is_object()) return std::nullopt;
  auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return std::nullopt;
  auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return std::nullopt;
  return content->get<std::string>();
}

std::optional<std::string> anthropic_answer(const FreeJson& body) {
  if (!body.is_object()) return std::nullopt;
  auto content = body.find("content");
  if (content == body.end() || !content->is_array()) return std::nullopt;
  return join_text_blocks(*content);
}

Result<Json> ai_chat(App&, const Args& args) {
  KV_TRY(prompt, args.text("prompt"));
  KV_TRY(system, args.opt_text("system"));
  AppSettings settings = load_settings();
  // A key of white space alone counts as missing, and the call ends before anything is sent.
  if (trim_ws(settings.ai_api_key).empty()) return fail("未配置 AI API Key，请到 设置 → AI 中填写");
  prompt = cap_prompt(std::move(prompt));
  // The body already runs on the runtime's pool; an exception escaping the exchange is the
  // job ending abnormally.
  try {
    KV_TRY(answer, send_chat_request(settings, prompt, system));
    return Json(std::move(answer));
  } catch (const std::exception& e) {
    return fail(fmt::format("AI 线程异常：{}", e.what()));
  }
}

constexpr Command kAiCommands[] = {{"ai_chat", Runs::Async, ai_chat}};

}  // namespace

// Counts characters by their first bytes, not bytes. Exactly 60,000 pass unchanged; the first byte
// of character 60,001 is where the cut falls, so no character is split. The note is added on top
// of the cap.
std::string cap_prompt(std::string prompt) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < prompt.size(); ++i) {
    if (is_continuation(static_cast<unsigned char>(prompt[i]))) continue;
    if (chars == kPromptCap) {
      prompt.resize(i);
      prompt += kCutNote;
      return prompt;
    }
    ++chars;
  }
  return prompt;
}

std::string body_excerpt(std::string_view body) {
  if (body.size() <= kExcerptBytes) return std::string(body);
  // body[cut] is the first byte dropped. If a three-byte character fills bytes 299 to 301, byte
  // 300 is a continuation, so the cut moves back to 299 and the whole character goes.
  std::size_t cut = kExcerptBytes;
  while (cut > 0 && is_continuation(static_cast<unsigned char>(body[cut]))) --cut;
  return std::string(body.substr(0, cut));
}

Result<std::string> send_chat_request(const AppSettings& settings, const std::string& prompt,
                                      const std::optional<std::string>& system,
                                      std::chrono::milliseconds timeout) {
  // The replace handler swaps invalid UTF-8 in the prompt or system text for a replacement
  // character; the default handler would throw.
  platform::HttpRequest request{request_url(settings), request_headers(settings),
                                request_body(settings, prompt, system)
                                    .dump(-1, ' ', false, FreeJson::error_handler_t::replace),
                                timeout, kAiReplyCap};
  auto response = platform::http_post(request);
  if (!response) {
    switch (response.error().stage) {
      case platform::HttpStage::Client:
        return fail(fmt::format("HTTP 客户端创建失败：{}", response.error().cause));
      case platform::HttpStage::Send:
        return fail(fmt::format("请求失败：{}", response.error().cause));
      case platform::HttpStage::Read:
        return fail(fmt::format("读取响应失败：{}", response.error().cause));
      case platform::HttpStage::BodyTooLarge:
        return fail(
            fmt::format("读取响应失败：响应超过 {} MiB，已停止接收", kAiReplyCap / (1024 * 1024)));
    }
  }
  // Repaired before parsing, so the excerpts quoted in the error messages are valid UTF-8 too.
  std::string text = to_valid_utf8(response->body);
  FreeJson body = parse_json_bounded<FreeJson>(text);
  // Tested before the status, since service_message needs parsed JSON. An HTML error page sent
  // with status 502 is therefore reported by its excerpt, without the status.
  if (body.is_discarded()) return fail(fmt::format("响应不是 JSON：{}", body_excerpt(text)));
  if (response->status < 200 || response->status > 299)
    return fail(fmt::format("AI 服务返回 {}：{}", response->status, service_message(body)));
  auto answer = is_anthropic(settings) ? anthropic_answer(body) : openai_answer(body);
  if (!answer) return fail(fmt::format("无法解析 AI 响应：{}", body_excerpt(text)));
  return *answer;
}

std::span<const Command> ai_commands() {
  return kAiCommands;
}

}  // namespace korvel
