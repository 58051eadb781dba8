// Lower-casing and whole-file reads into buffers kept by the caller: the same answers as the
// functions that return a fresh string, whatever the buffer held before.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_app.hpp"
#include "util/file_io.hpp"
#include "util/text.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;

// A text and the UTF-8 bytes expected from its full lower-casing.
struct LowerCase {
  std::string text;
  std::string lower;
};

const std::vector<LowerCase>& lower_cases() {
  // Full lower-casing may change the length: U+0130 becomes i and U+0307, and the three-byte
  // U+212A becomes a plain k. A sigma at the end of a word gives U+03C2, elsewhere U+03C3. A byte
  // that is not valid UTF-8 gives U+FFFD, written EF BF BD.
  static const std::vector<LowerCase> cases = {
      {"", ""},
      {"Hello WORLD [@`{]", "hello world [@`{]"},
      {"ÄÖÜ Straße", "äöü straße"},
      {"\u212Aelvin", "kelvin"},
      {"\u0130stanbul", "i\u0307stanbul"},
      {"ΟΔΟΣ ΣΟΦΙΑ", "\u03BF\u03B4\u03BF\u03C2 \u03C3\u03BF\u03C6\u03B9\u03B1"},
      {"笔记 Project", "笔记 project"},
      {"ABCDEFGHIJKLMNOP\u00C4", "abcdefghijklmnop\u00E4"},
      {"plan \xE9t\xE9", "plan \xEF\xBF\xBDt\xEF\xBF\xBD"},
      {"ABCDEFGH\xC3", "abcdefgh\xEF\xBF\xBD"},
      {std::string(5000, 'Q') + "\n", std::string(5000, 'q') + "\n"},
      {"X", "x"},
      {"ǅ ﬁ", "ǆ ﬁ"},
  };
  return cases;
}

TEST(ToLowerFull, KnownTexts) {
  for (const auto& c : lower_cases()) EXPECT_EQ(to_lower_full(c.text), c.lower) << c.text;
}

TEST(ToLowerFull, IntoOneBufferLeavesNothingOfTheLastText) {
  // Forwards and backwards, so that every text follows both a longer and a shorter one, ASCII
  // and not.
  std::vector<LowerCase> order = lower_cases();
  // Built as a separate vector, since inserting a vector's own elements into itself through its
  // iterators is not allowed.
  std::vector<LowerCase> reversed(order.rbegin(), order.rend());
  order.insert(order.end(), reversed.begin(), reversed.end());
  // Text in the buffer before the first call shows that even the empty first case clears it.
  std::string out = "left over from before";
  for (const auto& c : order) {
    to_lower_full_into(c.text, out);
    EXPECT_EQ(out, c.lower) << c.text;
    EXPECT_EQ(out, to_lower_full(c.text)) << c.text;
  }
}

TEST(LowerContains, AsTheFullLowerCasing) {
  // Several texts hold U+0130 or U+212A, whose lower case contains ASCII letters. "\xE2\x84" and
  // the "\xC4" before a space are the beginnings of those two characters, cut short, and must
  // count as bad bytes instead.
  const std::vector<std::string> texts = {"",
                                          "Kelvin",
                                          "\u212Aelvin",
                                          "\u212AELVIN 笔记",
                                          "İSTANBUL",
                                          "\u0130",
                                          "ZEBR\u0130",
                                          "Äpfel KÖNIG",
                                          "ΟΔΟΣ alpha",
                                          "x\xC3kelvin",
                                          "\xE2\x84",
                                          "\xC4 I",
                                          "plan \xE9t\xE9",
                                          "ǅungla ﬁle",
                                          "ALPHA\u0301",
                                          "a\u0307",
                                          "\xC4\xB0\xE2\x84\xAA"};
  const std::vector<std::string> needles = {
      "",      "kelvin", "k",     "i",          "i\u0307",      "istanbul",
      "äpfel", "könig",  "οδος",  "alpha",      "\uFFFDkelvin", "\uFFFD i",
      "ǆung",  "ﬁle",    "zebri", "zebri\u0307"};
  std::string scratch = "left over";
  // The expected answer comes from lower-casing the whole text and searching the result; the empty
  // needle is found in each text. The one scratch buffer carries the leftovers of earlier pairs
  // into the next call.
  for (const auto& text : texts)
    for (const auto& needle : needles)
      EXPECT_EQ(lower_contains(text, needle, scratch),
                to_lower_full(text).find(needle) != std::string::npos)
          << text << " / " << needle;
}

TEST(LowerContains, OnlyTwoCharactersLowerCaseToAscii) {
  // The ASCII shortcut of lower_contains holds while no other character beyond ASCII
  // lower-cases to ASCII bytes, nor changes an ASCII neighbour.
  std::vector<char32_t> to_ascii;
  for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
    // Surrogates are not characters and have no valid UTF-8 form.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string utf8;
    if (cp < 0x800) {
      // U+0130 has 4 above its low six bits and 0x30 in them, which gives the bytes C4 B0.
      utf8 = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    } else if (cp < 0x10000) {
      utf8 = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
              static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      utf8 = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    }
    // A Q on either side shows whether the character disturbs its ASCII neighbours: both must
    // still come out as q.
    std::string lower = to_lower_full("Q" + utf8 + "Q");
    ASSERT_GE(lower.size(), 2u);
    ASSERT_EQ(lower.front(), 'q');
    ASSERT_EQ(lower.back(), 'q');
    // Looks between the two q's, and the break lists a character once however many ASCII bytes it
    // yields.
    for (std::size_t i = 1; i + 1 < lower.size(); ++i)
      if (static_cast<unsigned char>(lower[i]) < 0x80) {
        to_ascii.push_back(cp);
        break;
      }
  }
  // U+0130 yields an i and U+212A a k. If this list grows, the shortcut in lower_contains no
  // longer holds as it is.
  EXPECT_EQ(to_ascii, (std::vector<char32_t>{0x130, 0x212A}));
}

TEST(IsValidUtf8, BadBytesAnywhereInAsciiRuns) {
  // In order: a lone continuation byte, an overlong form of '/', the surrogate U+D800, a value
  // above U+10FFFF, a three-byte character without its last byte, and a byte that UTF-8 does not
  // use.
  const std::vector<std::string> bad = {"\x80",     "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                        "\xE4\xB8", "\xFF"};
  const std::vector<std::string> good = {"\xC3\x84", "\xE7\xAC\x94", "\xF0\x9F\x98\x80"};
  // Moving the sequence through offsets 0 to 19 puts it at each position of an 8 or 16 byte block
  // and across the block's edge. A tail of 0 ends the text right after it.
  for (std::size_t at = 0; at < 20; ++at) {
    for (std::size_t tail : {0, 1, 9}) {
      for (const auto& b : bad) {
        std::string text = std::string(at, 'a') + b + std::string(tail, 'z');
        EXPECT_FALSE(is_valid_utf8(text)) << at << " " << tail;
      }
      for (const auto& g : good) {
        std::string text = std::string(at, 'a') + g + std::string(tail, 'z');
        EXPECT_TRUE(is_valid_utf8(text)) << at << " " << tail;
      }
    }
  }
  EXPECT_TRUE(is_valid_utf8(""));
  // 4099 is three more than 4096, so a check working in blocks has a few bytes left over.
  EXPECT_TRUE(is_valid_utf8(std::string(4099, 'x')));
}

TEST(ReadFileInto, FilesOfEverySizeIntoOneBuffer) {
  test::TempDir dir;
  // Sizes one below, at and one above 4096 test the edges of a likely buffer size, and short or
  // empty files come after long ones so that leftover bytes would show.
  const std::vector<std::string> contents = {
      std::string(70000, 'a') + "end", "short",  "",
      std::string(4095, 'b'),          "x",      std::string(4096, 'c'),
      std::string(4097, 'd'),          "笔记\n", std::string(9000, 'e')};
  std::vector<fs::path> paths;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    paths.push_back(dir / ("f" + std::to_string(i) + ".md"));
    test::write_file(paths.back(), contents[i]);
  }
  std::string buffer = "stale";
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < contents.size(); ++i) {
      // The second round runs backwards, from k = 8 down to 0, so a file that followed a longer
      // one now follows a shorter one, or the reverse.
      std::size_t k = round == 0 ? i : contents.size() - 1 - i;
      ASSERT_TRUE(io::read_file_into(paths[k], buffer)) << k;
      EXPECT_EQ(buffer, contents[k]) << k;
      EXPECT_EQ(buffer, *io::read_file(paths[k])) << k;
    }
  }
}

TEST(ReadFileInto, RefusesWhatReadFileRefuses) {
  test::TempDir dir;
  // One byte over the limit of 100 used below; fits.md is exactly at it and must still be read.
  test::write_file(dir / "big.md", std::string(101, 'x'));
  test::write_file(dir / "fits.md", std::string(100, 'y'));
  fs::create_directory(dir / "folder.md");
  // Nobody writes to this pipe, so a plain blocking open for reading would hang the test instead
  // of failing.
  ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::uint64_t limit;
  };
  // "fits.md/below" uses a file as a folder. The last path holds a NUL byte, given with its length
  // to keep it; a C call would see just "a".
  const std::vector<Case> cases = {
      {dir / "big.md", 100},
      {dir / "folder.md", io::kNoLimit},
      {dir / "pipe.md", io::kNoLimit},
      {dir / "missing.md", io::kNoLimit},
      {dir / "fits.md/below", io::kNoLimit},
      {fs::path(std::string("a\0b", 3)), io::kNoLimit},
  };
  std::string buffer;
  for (const auto& c : cases) {
    // Fills the buffer again before each refusal, so that finding it empty afterwards is the work
    // of the refused call.
    ASSERT_TRUE(io::read_file_into(dir / "fits.md", buffer, 100));
    EXPECT_EQ(buffer, std::string(100, 'y'));
    auto into = io::read_file_into(c.path, buffer, c.limit);
    auto fresh = io::read_file(c.path, c.limit);
    ASSERT_FALSE(into) << c.path;
    ASSERT_FALSE(fresh) << c.path;
    EXPECT_EQ(into.error().kind, fresh.error().kind) << c.path;
    EXPECT_EQ(into.error().errnum, fresh.error().errnum) << c.path;
    EXPECT_EQ(into.error().text(), fresh.error().text()) << c.path;
    EXPECT_TRUE(buffer.empty()) << c.path;
  }
  // The loop shows that the two functions agree; these lines fix which error they agree on.
  EXPECT_EQ(io::read_file_into(dir / "big.md", buffer, 100).error().kind,
            io::ReadError::Kind::TooLarge);
  EXPECT_EQ(io::read_file_into(dir / "folder.md", buffer).error().errnum, EISDIR);
  EXPECT_EQ(io::read_file_into(dir / "pipe.md", buffer).error().kind,
            io::ReadError::Kind::NotRegular);
  EXPECT_TRUE(io::read_file_into(dir / "missing.md", buffer).error().missing());
  EXPECT_EQ(io::read_file_into(fs::path(std::string("a\0b", 3)), buffer).error().errnum, EINVAL);
}

}  // namespace
}  // namespace korvel
