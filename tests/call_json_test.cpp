// Page calls are read by a faster way than the JSON library's; whatever the text, the value must
// be the one the library gives (or discarded exactly when the library refuses the text).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/call_json.hpp"

namespace korvel {
namespace {

// The library's value, its dump and every value's type, for comparing two results exactly (its
// == takes 5 and 5u for the same).
std::string typed_dump(const Json& value) {
  // Tested first, so that a refused text gets a mark of its own and two refusals compare equal.
  if (value.is_discarded()) return "<discarded>";
  std::string out = value.type_name();
  if (value.is_number_unsigned()) out += "/u";
  // is_number_integer is also true for unsigned values, hence the second test. All numbers share
  // the type name "number", so the suffix tells them apart: 5u gives "number/u=5", -1 gives
  // "number/i=-1" and 1.5 gives "number=1.5".
  if (value.is_number_integer() && !value.is_number_unsigned()) out += "/i";
  if (value.is_object()) {
    for (const auto& [key, member] : value.items())
      out += "{" + key + ":" + typed_dump(member) + "}";
    return out;
  }
  if (value.is_array()) {
    for (const auto& item : value) out += "[" + typed_dump(item) + "]";
    return out;
  }
  return out + "=" + value.dump();
}

TEST(CallJson, GivesTheLibrarysValueForEveryText) {
  // The doubled backslashes leave JSON escapes in the text, so it can be pasted between quotes
  // below and still be valid JSON, with many escapes to decode among multi-byte characters.
  const std::string big_note = [] {
    std::string text;
    for (int i = 0; i < 20000; ++i)
      text += "- line \\\"" + std::to_string(i) + "\\\" [[Note]] 中文 😀\\n";
    return text;
  }();
  // Mixes valid and invalid texts around the edges: 18446744073709551615 is the largest unsigned
  // 64-bit value and the next number no longer fits; then come lone surrogates, bad UTF-8, raw
  // control bytes, a byte order mark and deep nesting.
  const std::vector<std::string> texts = {
      R"({"cmd":"read_text_file","args":{"path":"a.md"},"bulk":true})",
      "{\"cmd\":\"write_text_file\",\"args\":{\"path\":\"big.md\",\"content\":\"" + big_note +
          "\",\"expected_sha256\":\"ab\"},\"bulk\":true}",
      R"({"cmd":"x","args":{"s":"\" \\ \/ \b \f \n \r \t \u0041 \u00e9 \u4e2d \ud83d\ude00 \u0000"}})",
      " \n\t{ \"cmd\" : \"x\" , \"args\" : { } } \r\n",
      R"({"cmd":"save_image","args":{"bytes":[0,1,255,256,18446744073709551615]}})",
      R"({"n":18446744073709551616})",
      R"({"n":-1,"m":-0,"f":1.5,"e":1e3,"E":2E-2,"z":0})",
      R"({"n":01})",
      R"({"cmd":"x","cmd":"y"})",
      R"({"a":{"b":[true,false,null,[],{}]}})",
      "[1,2,3]",
      "\"text\"",
      "null",
      "",
      "   ",
      "{",
      R"({"a":1,})",
      R"({"a":1} x)",
      R"({"a":"\ud83d"})",
      R"({"a":"\ude00"})",
      R"({"a":"\x"})",
      R"({"a":"\u12"})",
      "{\"a\":\"raw \x01 control\"}",
      "{\"a\":\"bad \xC3\x28 utf8\"}",
      "{\"a\":\"overlong \xC0\xAF\"}",
      "{\"a\":\"surrogate \xED\xA0\x80\"}",
      "{\"a\":\"fine \xE2\x82\xAC\"}",
      "\xEF\xBB\xBF{\"bom\":1}",
      "{\"a\":tru}",
      "{\"a\":nul}",
      std::string(129, '[') + std::string(129, ']'),
      std::string(100, '[') + std::string(100, ']'),
  };
  for (const auto& text : texts) {
    Json expected = Json::parse(text.begin(), text.end(), nullptr, false);
    // The library has no depth limit of its own, so for a text nested too deeply the expected
    // value is replaced by a discarded one.
    if (!json_depth_within(text)) expected = Json(Json::value_t::discarded);
    // The message shows 120 bytes at most, because the large note would otherwise flood the
    // output.
    EXPECT_EQ(typed_dump(parse_call_json(text)), typed_dump(expected)) << text.substr(0, 120);
  }
}

TEST(CallJson, KeepsALargeNoteWhole) {
  std::string content;
  // Builds about 2.6 MB, with a quote, a backslash, a newline and a two-byte character in each
  // line, so dump() has escapes to write and the reader has to undo them throughout.
  for (int i = 0; i < 100000; ++i) content += "## heading " + std::to_string(i) + " \"q\" \\ é\n";
  // Nested lists of pairs whose first item is a string become JSON objects, so "args" is an object
  // here and not an array.
  Json call = {{"cmd", "write_text_file"}, {"args", {{"path", "a.md"}, {"content", content}}}};
  Json read = parse_call_json(call.dump());
  ASSERT_TRUE(read.is_object());
  EXPECT_EQ(read["args"]["content"].get<std::string>(), content);
}

}  // namespace
}  // namespace korvel
