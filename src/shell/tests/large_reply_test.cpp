// The store of large replies: tokens, one-time hand-over, the sealed memory file and its
// all-ASCII text.
#include "shell/large_reply.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::shell {
namespace {

// The whole content of a memory file.
std::string contents(const UniqueFd& fd) {
  struct stat info {};
  EXPECT_EQ(::fstat(fd.get(), &info), 0);
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  EXPECT_EQ(::pread(fd.get(), text.data(), text.size(), 0), info.st_size);
  return text;
}

std::string handed_over(LargeReplies& store, std::string envelope) {
  auto token = store.keep(std::move(envelope));
  EXPECT_TRUE(token.has_value());
  auto file = store.take(*token);
  EXPECT_TRUE(file.has_value()) << file.error();
  return file ? contents(*file) : std::string();
}

TEST(LargeReplies, HandsOutEachReplyOnceUnderItsOwnToken) {
  LargeReplies store;
  std::set<std::string> tokens;
  for (int i = 0; i < 50; ++i) {
    auto token = store.keep(R"({"ok":)" + std::to_string(i) + "}");
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 32u);
    EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos);
    tokens.insert(*token);
  }
  EXPECT_EQ(tokens.size(), 50u);

  auto first = store.keep(R"({"ok":"first"})");
  auto second = store.keep(R"({"ok":"second"})");
  auto file = store.take(*second);
  ASSERT_TRUE(file);
  EXPECT_EQ(contents(*file), std::string(R"({"ok":"second"})") + '\0');
  for (const std::string& refused : {*second, std::string(32, '0'), std::string()})
    EXPECT_EQ(store.take(refused).error(), "unknown reply token") << refused;
  EXPECT_TRUE(store.take(*first));
}

TEST(LargeReplies, AnAnswerKeptAloneIsHandedOverInItsEnvelope) {
  LargeReplies store;
  auto token = store.keep("[1,\"caf\xC3\xA9\"]", R"({"ok":)", "}");
  ASSERT_TRUE(token);
  auto file = store.take(*token);
  ASSERT_TRUE(file);
  EXPECT_EQ(contents(*file), std::string(R"({"ok":[1,"caf\u00e9"]})") + '\0');
}

TEST(LargeReplies, ANewDocumentDropsWhatWasKept) {
  LargeReplies store;
  auto token = store.keep(R"({"ok":[1,2,3]})");
  std::uint64_t generation = store.generation();
  EXPECT_GT(store.kept_bytes(), 0u);
  store.clear();
  EXPECT_NE(store.generation(), generation);
  EXPECT_EQ(store.kept_bytes(), 0u);
  EXPECT_EQ(store.take(*token).error(), "unknown reply token");
}

TEST(LargeReplies, TheFileIsSealedAgainstChange) {
  LargeReplies store;
  auto token = store.keep(R"({"ok":"x"})");
  auto file = store.take(*token);
  ASSERT_TRUE(file);
  int seals = ::fcntl(file->get(), F_GET_SEALS);
  for (int seal : {F_SEAL_WRITE, F_SEAL_SHRINK, F_SEAL_GROW, F_SEAL_SEAL})
    EXPECT_TRUE(seals & seal) << seal;
  EXPECT_LT(::pwrite(file->get(), "y", 1, 0), 0);
}

TEST(LargeReplies, TextIsHandedOverInAsciiFormWithTheSameValue) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {R"({"ok":"plain ascii \" \\ \n"})", R"({"ok":"plain ascii \" \\ \n"})"},
      {"{\"ok\":\"caf\xC3\xA9\"}", R"({"ok":"caf\u00e9"})"},
      {"{\"ok\":\"\xE4\xB8\xAD\xE6\x96\x87\"}", R"({"ok":"\u4e2d\u6587"})"},
      // Outside the basic plane: a surrogate pair.
      {"{\"ok\":\"\xF0\x9F\x98\x80\xF0\x9D\x84\x9E\"}", R"({"ok":"\ud83d\ude00\ud834\udd1e"})"},
      {"{\"ok\":\"\xE2\x80\xA8\xE2\x80\xA9\"}", R"({"ok":"\u2028\u2029"})"},
      // Bytes that are no UTF-8 (a stray byte, a cut sequence, an overlong form, an encoded
      // surrogate) each read as U+FFFD rather than breaking the text.
      {"{\"ok\":\"\xFF|\xE4\xB8|\xC0\x80|\xED\xA0\x80\"}",
       R"({"ok":"\ufffd|\ufffd\ufffd|\ufffd\ufffd|\ufffd\ufffd\ufffd"})"},
  };
  for (const auto& c : cases) {
    LargeReplies store;
    EXPECT_EQ(handed_over(store, c.in), c.out + '\0') << c.in;
  }
  // A long mixed text: every byte ASCII, the same value once parsed.
  std::string value;
  for (int i = 0; i < 20000; ++i)
    value += i % 7 ? "note " : "\xE7\xAC\x94\xE8\xAE\xB0 \xF0\x9F\x98\x80 ";
  std::string envelope = nlohmann::json{{"ok", value}}.dump();
  LargeReplies store;
  std::string out = handed_over(store, envelope);
  ASSERT_FALSE(out.empty());
  out.pop_back();
  for (unsigned char ch : out) ASSERT_LT(ch, 0x80);
  EXPECT_EQ(nlohmann::json::parse(out), nlohmann::json::parse(envelope));
}

// A large call's memory file: the call's JSON, then its long texts, cut by the lengths sent along.
TEST(LargeCalls, TheContentIsCutByTheLengthsSentAlong) {
  using namespace std::string_view_literals;
  const std::string json = R"({"cmd":"x"})";
  const std::string content = json + std::string("one\0two", 7) + "three";
  const std::uint64_t one_two = 7, three = 5;
  auto call = split_large_call(content, json.size(), std::vector<std::uint64_t>{one_two, three});
  ASSERT_TRUE(call.has_value()) << call.error();
  EXPECT_EQ(call->call, json);
  ASSERT_EQ(call->texts.size(), 2u);
  EXPECT_EQ(call->texts[0], "one\0two"sv);
  EXPECT_EQ(call->texts[1], "three");
  // Lengths that do not add up to the whole content, one way or the other, are refused.
  for (const std::vector<std::uint64_t>& lengths :
       {std::vector<std::uint64_t>{7}, std::vector<std::uint64_t>{7, 6},
        std::vector<std::uint64_t>{UINT64_MAX}}) {
    auto bad = split_large_call(content, json.size(), lengths);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "invalid IPC call");
  }
  EXPECT_FALSE(split_large_call(content, content.size() + 1, {}).has_value());
  EXPECT_TRUE(split_large_call(content, content.size(), {}).has_value());
}

TEST(LargeCalls, TextsGoBackUnderTheKeysTheCallNames) {
  Json call =
      Json::parse(R"({"cmd":"write_text_file","args":{"path":"a.md"},"texts":["content"]})");
  const std::string text = "# 标题\n" + std::string(1, '\0') + "end";
  const std::vector<std::string_view> texts{text};
  ASSERT_TRUE(restore_texts(call, texts).has_value());
  Json expected = Json::parse(R"({"cmd":"write_text_file","args":{"path":"a.md"}})");
  expected["args"]["content"] = text;
  EXPECT_EQ(call, expected);

  // A call without texts stays as it is.
  Json plain = Json::parse(R"({"cmd":"x","args":{"a":1}})");
  ASSERT_TRUE(restore_texts(plain, {}).has_value());
  EXPECT_EQ(plain, Json::parse(R"({"cmd":"x","args":{"a":1}})"));
}

TEST(LargeCalls, TextsThatDoNotMatchTheirNamesAreRefused) {
  const std::string valid = "text";
  const std::string broken = "\xC3";  // a sequence cut short
  struct Case {
    const char* call;
    std::vector<std::string_view> texts;
  };
  const std::vector<Case> cases = {
      {R"({"cmd":"x","args":{}})", {valid}},                           // texts nobody named
      {R"({"cmd":"x","args":{},"texts":["a"]})", {}},                  // a name without its text
      {R"({"cmd":"x","args":{},"texts":["a","b"]})", {valid}},         // fewer texts than names
      {R"({"cmd":"x","args":{},"texts":"a"})", {valid}},               // names not a list
      {R"({"cmd":"x","args":{},"texts":[1]})", {valid}},               // a name not a text
      {R"({"cmd":"x","args":{"a":"mine"},"texts":["a"]})", {valid}},   // a key already given
      {R"({"cmd":"x","args":{},"texts":["a","a"]})", {valid, valid}},  // one key twice
      {R"({"cmd":"x","args":[],"texts":["a"]})", {valid}},             // args not an object
      {R"({"cmd":"x","texts":["a"]})", {valid}},                       // no args
      {R"({"cmd":"x","args":{},"texts":["a"]})", {broken}},            // not UTF-8
  };
  for (const Case& c : cases) {
    Json call = Json::parse(c.call);
    const Json before = call;
    auto restored = restore_texts(call, c.texts);
    ASSERT_FALSE(restored.has_value()) << c.call;
    EXPECT_EQ(restored.error(), "invalid IPC call");
    EXPECT_EQ(call, before) << c.call;
  }
}

}  // namespace
}  // namespace korvel::shell
