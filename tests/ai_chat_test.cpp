// ai_chat against a loopback HTTP server standing in for both kinds of AI service.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>

#include "commands/ai.hpp"
#include "support/loopback_http.hpp"
#include "support/test_app.hpp"

namespace korvel {
namespace {

using test::HttpAnswer;
using test::HttpSeen;
using test::LoopbackHttp;

// Proxy variables of the machine must not send loopback requests elsewhere.
class NoProxyEnv {
 public:
  // Each value is copied before unsetenv, since the pointer from getenv need not stay valid. An
  // unset variable is saved as nullopt, which keeps it apart from one set to the empty string.
  NoProxyEnv() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  // Variables that were unset before need no work: the constructor left them unset.
  ~NoProxyEnv() {
    for (const auto& [name, value] : saved_)
      if (value) setenv(name.c_str(), value->c_str(), 1);
  }

 private:
  // Both spellings are listed because HTTP clients differ in which one they read.
  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Offers two ways in: settings() writes the file for a call of the whole ai_chat command, and
// direct() builds the settings in memory for send_chat_request, where a test can pass its own time
// limit.
class AiChatTest : public ::testing::Test {
 protected:
  // May be called repeatedly within a test; the loops below rely on the next ai_chat call using
  // the file just written.
  void settings(const std::string& provider, const std::string& base, const std::string& key,
                const std::string& model = "m-1") {
    Json value = {
        {"ai_provider", provider}, {"ai_base_url", base}, {"ai_api_key", key}, {"ai_model", model}};
    test::write_file(home_.config_dir() / "settings.json", value.dump(2));
  }
  AppSettings direct(const std::string& provider, const std::string& base) {
    AppSettings s;
    s.ai_provider = provider;
    s.ai_base_url = base;
    s.ai_api_key = "k";
    s.ai_model = "m";
    return s;
  }

  // Declared first so that the proxy variables are gone before the home and the app are built, and
  // come back only after both are destroyed.
  NoProxyEnv no_proxy_;
  test::ScopedHome home_;
  test::TestApp app_;
};

HttpAnswer ok_openai(const HttpSeen&) {
  return {200, R"({"choices":[{"message":{"content":"答复","role":"assistant"}}]})"};
}

TEST_F(AiChatTest, OpenAiStyleRequestIsExact) {
  LoopbackHttp server(ok_openai);
  // The base carries outer blanks and two trailing slashes, the key outer blanks. The base is
  // cleaned before use, but the key is sent as written.
  settings("openai", "  " + server.base() + "/v1//  ", " sk-1 ");
  auto answer = app_.call("ai_chat", {{"prompt", "你好 \"x\"\n"}, {"system", ""}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "答复");
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/v1/chat/completions");
  // Two blanks follow "Bearer": the separator and the key's own first blank.
  EXPECT_EQ(seen[0].headers["authorization"], "Bearer  sk-1 ");
  EXPECT_EQ(seen[0].headers["content-type"], "application/json");
  EXPECT_EQ(seen[0].headers.count("x-api-key"), 0u);
  // The body is compared as text, so key order counts too. An empty system prompt still makes a
  // system message here.
  EXPECT_EQ(
      seen[0].body,
      R"({"messages":[{"content":"","role":"system"},{"content":"你好 \"x\"\n","role":"user"}],"model":"m-1","stream":false})");
}

TEST_F(AiChatTest, AnthropicStyleRequestIsExact) {
  LoopbackHttp server([](const HttpSeen&) {
    // Only items of type "text" whose text is a string add to the answer. The image, the bare 5
    // and the text 7 are passed over without an error, leaving "一" and "二" joined with nothing
    // between.
    return HttpAnswer{200, R"({"content":[{"type":"text","text":"一"},{"type":"image"},5,)"
                           R"({"type":"text","text":7},{"type":"text","text":"二"}]})"};
  });
  settings("anthropic", server.base(), "ak");
  auto answer = app_.call("ai_chat", {{"prompt", "p"}, {"system", "sys"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "一二");
  // A null system prompt leaves the "system" key out of the body altogether, unlike an empty one
  // in the OpenAI style above.
  auto answer2 = app_.call("ai_chat", {{"prompt", "q"}, {"system", nullptr}});
  ASSERT_TRUE(answer2) << answer2.error();
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/v1/messages");
  EXPECT_EQ(seen[0].headers["x-api-key"], "ak");
  EXPECT_EQ(seen[0].headers["anthropic-version"], "2023-06-01");
  EXPECT_EQ(seen[0].headers.count("authorization"), 0u);
  EXPECT_EQ(
      seen[0].body,
      R"({"max_tokens":4096,"messages":[{"content":"p","role":"user"}],"model":"m-1","system":"sys"})");
  EXPECT_EQ(seen[1].body,
            R"({"max_tokens":4096,"messages":[{"content":"q","role":"user"}],"model":"m-1"})");
}

TEST_F(AiChatTest, AddressRule) {
  struct Case {
    std::string provider, suffix, target;
  };
  // A base ending in exactly "/v1" gets only the endpoint added; any other gets "/v1" as well. The
  // match is case-sensitive, so "/V1" becomes "/V1/v1". The provider is matched exactly too:
  // "Anthropic" and "" are served in the OpenAI style.
  const Case cases[] = {
      {"openai", "/v1", "/v1/chat/completions"},       {"openai", "/V1", "/V1/v1/chat/completions"},
      {"openai", "/api/", "/api/v1/chat/completions"}, {"Anthropic", "", "/v1/chat/completions"},
      {"", "/x/v1///", "/x/v1/chat/completions"},      {"anthropic", "/v1/", "/v1/messages"},
      {"anthropic", "/V1", "/V1/v1/messages"},
  };
  // Replies in the style the target asks for, so each case can succeed. An empty content array
  // counts as a successful answer with no text.
  LoopbackHttp server([](const HttpSeen& seen) {
    return seen.target.ends_with("/messages") ? HttpAnswer{200, R"({"content":[]})"}
                                              : ok_openai(seen);
  });
  for (const auto& c : cases) {
    settings(c.provider, server.base() + c.suffix, "k");
    auto answer = app_.call("ai_chat", {{"prompt", "p"}});
    ASSERT_TRUE(answer) << c.suffix << ": " << answer.error();
    // One server serves all the cases, so the latest request is the one to look at.
    EXPECT_EQ(server.seen().back().target, c.target) << c.provider << c.suffix;
  }
  // The base is trimmed of Unicode white space before its slashes are stripped.
  settings("openai", "\u3000" + server.base() + "/v1/\u00A0", "k");
  auto answer = app_.call("ai_chat", {{"prompt", "p"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(server.seen().back().target, "/v1/chat/completions");
}

TEST_F(AiChatTest, BlankKeySendsNothing) {
  LoopbackHttp server(ok_openai);
  // White space is Unicode's: the ideographic and the no-break space count.
  for (const char* key : {" \t ", "\u3000", "\u00A0\u2003\u3000 "}) {
    settings("openai", server.base(), key);
    auto answer = app_.call("ai_chat", {{"prompt", "p"}});
    ASSERT_FALSE(answer) << key;
    EXPECT_EQ(answer.error(), "未配置 AI API Key，请到 设置 → AI 中填写");
  }
  // The server is up and would have recorded a request, so the empty list shows that the key check
  // comes before sending.
  EXPECT_TRUE(server.seen().empty());
}

TEST_F(AiChatTest, KeyWithControlCharacterIsRefusedUnsent) {
  LoopbackHttp server(ok_openai);
  // A line break in the key would end its header and start another. Both providers are tried
  // because they put the key in different headers.
  for (std::string key : {"sk\r\nX-Injected: 1", "sk\x01", "sk\x7f"}) {
    for (std::string provider : {"openai", "anthropic"}) {
      settings(provider, server.base(), key);
      auto answer = app_.call("ai_chat", {{"prompt", "p"}});
      ASSERT_FALSE(answer);
      EXPECT_TRUE(answer.error().starts_with("请求失败：")) << answer.error();
      // The error must not repeat the key. All three keys start with "sk", so its absence is
      // enough to show that.
      EXPECT_EQ(answer.error().find("sk"), std::string::npos) << answer.error();
    }
  }
  EXPECT_TRUE(server.seen().empty());
}

TEST_F(AiChatTest, ErrorTextsInTheirOrder) {
  std::string long_body(299, 'x');
  long_body += "中yyy";  // byte 300 lies inside "中"
  struct Case {
    std::string provider;
    int status;
    std::string body;
    std::string error;
  };
  // The cases fix the order of the checks. The body must be JSON first, so an empty 502 reports
  // the body and not the status. Then a failing status takes its text from error.message, next
  // from message, each only when it is a string, and otherwise a fixed text. Only a 200 reply gets
  // as far as the complaint about its shape.
  const Case cases[] = {
      {"openai", 500, R"({"error":{"message":"boom"},"message":"outer"})", "AI 服务返回 500：boom"},
      {"openai", 429, R"({"error":{"message":5},"message":"slow down"})",
       "AI 服务返回 429：slow down"},
      {"openai", 400, "[1,2]", "AI 服务返回 400：未知错误"},
      {"anthropic", 404, R"({"error":"x"})", "AI 服务返回 404：未知错误"},
      {"openai", 502, "", "响应不是 JSON："},
      {"openai", 503, "<html>busy</html>", "响应不是 JSON：<html>busy</html>"},
      {"openai", 200, "{} {}", "响应不是 JSON：{} {}"},
      {"openai", 200, long_body, "响应不是 JSON：" + std::string(299, 'x')},
      {"openai", 200, "bad \xff byte", "响应不是 JSON：bad \xEF\xBF\xBD byte"},
      {"openai", 200, R"({"choices":[]})", R"(无法解析 AI 响应：{"choices":[]})"},
      {"openai", 200, R"({"choices":[{"message":{"content":null}}]})",
       R"(无法解析 AI 响应：{"choices":[{"message":{"content":null}}]})"},
      {"anthropic", 200, R"({"content":"text"})", R"(无法解析 AI 响应：{"content":"text"})"},
      {"anthropic", 200, " [] ", "无法解析 AI 响应： [] "},
  };
  for (const auto& c : cases) {
    // Every reply is labelled text/html, JSON ones included, so the outcome rests on the body and
    // not on the declared type.
    LoopbackHttp server([&](const HttpSeen&) { return HttpAnswer{c.status, c.body, "text/html"}; });
    settings(c.provider, server.base(), "k");
    auto answer = app_.call("ai_chat", {{"prompt", "p"}});
    ASSERT_FALSE(answer) << c.body;
    EXPECT_EQ(answer.error(), c.error);
  }
}

TEST_F(AiChatTest, ExcerptCutsAtCharacterBoundary) {
  EXPECT_EQ(body_excerpt(std::string(300, 'a')), std::string(300, 'a'));
  // The limit is 300 bytes, and a character that would cross it is dropped whole. Here 298 + 2 is
  // exactly 300, so "é" stays and "b" goes; 299 + 2 loses the "é", and 298 + 4 loses the emoji.
  EXPECT_EQ(body_excerpt(std::string(298, 'a') + "é" + "b"), std::string(298, 'a') + "é");
  EXPECT_EQ(body_excerpt(std::string(299, 'a') + "é"), std::string(299, 'a'));
  EXPECT_EQ(body_excerpt(std::string(298, 'a') + "😀"), std::string(298, 'a'));
}

TEST_F(AiChatTest, PromptCap) {
  std::string exact;
  // The cap counts characters, not bytes: 60,000 of these take 180,000 bytes and still pass
  // unchanged. One more character is cut off and the notice is added on top of the 60,000.
  for (int i = 0; i < 60'000; ++i) exact += "字";
  EXPECT_EQ(cap_prompt(exact), exact);
  EXPECT_EQ(cap_prompt(exact + "多"), exact + "\n…（内容过长已截断）");

  LoopbackHttp server(ok_openai);
  settings("openai", server.base(), "k");
  ASSERT_TRUE(app_.call("ai_chat", {{"prompt", exact + "ab"}}));
  auto body = nlohmann::json::parse(server.seen().back().body);
  // The user's message comes first because the call gave no system prompt.
  EXPECT_EQ(body["messages"][0]["content"], exact + "\n…（内容过长已截断）");
}

TEST_F(AiChatTest, SlowRepliesTimeOut) {
  // Holds back the whole reply for 5 seconds against a limit of 500 milliseconds, so the failure
  // falls before any response and is reported as a failed request.
  LoopbackHttp slow_head([](const HttpSeen& seen) {
    return HttpAnswer{200, ok_openai(seen).body, "application/json", std::chrono::seconds(5)};
  });
  auto head = send_chat_request(direct("openai", slow_head.base()), "p", std::nullopt,
                                std::chrono::milliseconds(500));
  ASSERT_FALSE(head);
  EXPECT_TRUE(head.error().starts_with("请求失败：")) << head.error();

  LoopbackHttp slow_body([](const HttpSeen& seen) {
    // The empty fourth value leaves the head undelayed; only the body is late, and the error then
    // speaks of reading the response.
    return HttpAnswer{200, ok_openai(seen).body, "application/json", {}, std::chrono::seconds(5)};
  });
  auto body = send_chat_request(direct("openai", slow_body.base()), "p", std::nullopt,
                                std::chrono::milliseconds(500));
  ASSERT_FALSE(body);
  EXPECT_TRUE(body.error().starts_with("读取响应失败：")) << body.error();
}

// An OpenAI-style reply of exactly `bytes` bytes whose answer is a run of "a".
constexpr std::string_view kReplyHead = R"({"choices":[{"message":{"content":")";
constexpr std::string_view kReplyTail = R"("}}]})";
// Head and tail take 35 + 5 = 40 bytes, so a reply of 100 bytes carries 60 letters. `bytes` must
// be at least 40, or the unsigned subtraction wraps round.
std::string answer_of(std::size_t bytes) {
  return std::string(bytes - kReplyHead.size() - kReplyTail.size(), 'a');
}
std::string openai_reply_of(std::size_t bytes) {
  return std::string(kReplyHead) + answer_of(bytes) + std::string(kReplyTail);
}

TEST_F(AiChatTest, ReplyBodyIsCapped) {
  const std::string too_large = "读取响应失败：响应超过 8 MiB，已停止接收";
  constexpr std::size_t kHuge = 200 * 1024 * 1024;
  // Each size is tried with and without a declared length, since a reply without one can only be
  // measured while it arrives. A reply of exactly the cap is answered; one byte more is refused.
  struct Case {
    std::size_t bytes;
    bool declare_length;
    bool answered;
  } cases[] = {
      {kAiReplyCap, true, true},       {kAiReplyCap, false, true}, {kAiReplyCap + 1, true, false},
      {kAiReplyCap + 1, false, false}, {kHuge, true, false},       {kHuge, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " bytes, length declared " << c.declare_length);
    LoopbackHttp server([&](const HttpSeen&) {
      HttpAnswer answer;
      // The huge reply is not built as a string: one byte of body and kHuge - 1 filler bytes make
      // up the full size.
      if (c.bytes == kHuge) {
        answer.body = "{";
        answer.filler_bytes = kHuge - 1;
      } else {
        answer.body = openai_reply_of(c.bytes);
      }
      answer.declare_length = c.declare_length;
      return answer;
    });
    settings("openai", server.base(), "k");
    auto answer = app_.call("ai_chat", {{"prompt", "p"}});
    if (c.answered) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(answer->get<std::string>(), answer_of(c.bytes));
      continue;
    }
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), too_large);
    // The transfer is abandoned at the cap: what got onto the wire beyond it is what the
    // loopback sockets' buffers hold, nowhere near the whole reply.
    auto sent = server.body_bytes_sent(0);
    ASSERT_TRUE(sent);
    // Only the huge reply can show an early stop; cap + 1 bytes would stay under the bound even if
    // sent in full. With the 8 MiB named in the message the bound is 56 MiB, against 200 MiB
    // offered.
    if (c.bytes == kHuge) {
      EXPECT_LT(*sent, kAiReplyCap + 48 * 1024 * 1024);
    }
  }
}

TEST_F(AiChatTest, UnusableAddressesFailToSend) {
  int closed_port;
  {
    // Started only to learn a free port. The server is gone at the end of this scope, so a
    // connection to that port should be refused.
    LoopbackHttp gone(ok_openai);
    closed_port = std::stoi(gone.base().substr(gone.base().rfind(':') + 1));
  }
  // In turn: a broken IPv6 host, a scheme that is not HTTP, text without a scheme, and a port with
  // no listener. Bad addresses and failed connections share one error prefix.
  for (std::string base :
       {std::string("http://[::1"), std::string("file:///etc"), std::string("no scheme at all"),
        "http://127.0.0.1:" + std::to_string(closed_port)}) {
    auto answer = send_chat_request(direct("openai", base), "p", std::nullopt);
    ASSERT_FALSE(answer) << base;
    EXPECT_TRUE(answer.error().starts_with("请求失败：")) << base << ": " << answer.error();
  }
}

// This test writes no settings, yet the error names the argument and not the missing API key, so
// arguments are checked first.
TEST_F(AiChatTest, MissingPromptIsAnArgumentError) {
  auto answer = app_.call("ai_chat", Json::object());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "invalid args `prompt` for command `ai_chat`: command ai_chat missing required key "
            "prompt");
}

}  // namespace
}  // namespace korvel
