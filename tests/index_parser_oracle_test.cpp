// The parser finds inline tags and headings with hand-written scans where plain ASCII decides and
// with compiled patterns elsewhere. Here random texts, mixing the characters that decide (word
// characters in and outside ASCII, marks, Unicode spaces, "&", "\", runs of "#"), are searched
// with the patterns alone, and the parser must find exactly what they find.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "index/parser.hpp"
#include "index/unicode_ws.hpp"

namespace korvel {
namespace {

#define WORD_CLASS                                                                              \
  "\\p{L}\\p{Nl}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}\\x{24B6}-\\x{24E9}\\x{1F130}-\\x{1F149}" \
  "\\x{1F150}-\\x{1F169}\\x{1F170}-\\x{1F189}"
#define SPACE_CLASS "\\p{Z}\\t\\n\\x0B\\f\\r\\x{85}"

const RE2& tag_pattern() {
  static const RE2 re("(?m)(^|[^" WORD_CLASS "&\\\\])#([\\p{L}\\p{N}_][\\p{L}\\p{N}_/-]*)");
  return re;
}

const RE2& heading_pattern() {
  static const RE2 re("(?m)^ {0,3}(#{1,6})[ \\t]+([^" SPACE_CLASS "].*?)[ \\t]*$");
  return re;
}

std::vector<std::string> tags_by_pattern(std::string_view text) {
  std::vector<std::string> tags;
  re2::StringPiece whole(text.data(), text.size()), m[3];
  std::size_t pos = 0;
  while (pos < text.size() && tag_pattern().Match(whole, pos, text.size(), RE2::UNANCHORED, m, 3)) {
    pos = static_cast<std::size_t>(m[0].data() - text.data()) + m[0].size();
    std::string tag(m[2].data(), m[2].size());
    while (!tag.empty() && tag.back() == '/') tag.pop_back();
    bool digits = std::all_of(tag.begin(), tag.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (tag.empty() || digits) continue;
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
  }
  return tags;
}

std::vector<Heading> headings_by_pattern(std::string_view text) {
  std::vector<Heading> headings;
  re2::StringPiece whole(text.data(), text.size()), m[3];
  std::size_t pos = 0;
  while (pos < text.size() &&
         heading_pattern().Match(whole, pos, text.size(), RE2::UNANCHORED, m, 3)) {
    std::size_t start = static_cast<std::size_t>(m[0].data() - text.data());
    Heading h;
    h.level = static_cast<std::uint8_t>(m[1].size());
    h.text = std::string(trim_ws(std::string_view(m[2].data(), m[2].size())));
    h.line = static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + start, '\n'));
    headings.push_back(h);
    pos = start + m[0].size();
  }
  return headings;
}

// Pieces whose neighbours decide a tag or a heading. No backquotes, brackets, tildes or carriage
// returns: code and links, which hide tags, have tests of their own.
constexpr std::array<const char*, 26> kPieces = {
    "#",      "##",      "###",    "a",  "Z",  "9",      "_",    "-",     "/",
    "&",      "\\",      " ",      "  ", "\t", "\n",     "\n",   "é",     "中",
    "\u00A0", "e\u0301", "\u3002", "(",  ",",  "\u3000", "\x0B", "\u2167"};

std::string random_text(std::mt19937& rng) {
  std::uniform_int_distribution<int> count(0, 40);
  std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
  std::string text = "p\n";  // never front matter
  for (int i = count(rng); i > 0; --i) text += kPieces[piece(rng)];
  return text;
}

TEST(ParserOracle, TagsAndHeadingsAreWhatThePatternsFind) {
  std::mt19937 rng(20261217);
  for (int round = 0; round < 20000; ++round) {
    std::string text = random_text(rng);
    NoteIndex note = parse_note_content("n.md", text, 0, text.size());
    ASSERT_EQ(note.tags, tags_by_pattern(text)) << "text: " << text;
    std::vector<Heading> expected = headings_by_pattern(text);
    ASSERT_EQ(note.headings.size(), expected.size()) << "text: " << text;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(note.headings[i].level, expected[i].level) << "text: " << text;
      EXPECT_EQ(note.headings[i].text, expected[i].text) << "text: " << text;
      EXPECT_EQ(note.headings[i].line, expected[i].line) << "text: " << text;
    }
  }
}

}  // namespace
}  // namespace korvel
