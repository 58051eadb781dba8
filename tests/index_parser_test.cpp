/*
 * Checks what the note parser draws from a text: title, front matter values, tags, headings, links
 * and block ids, with their line numbers. Most tests pass a string in memory through parse() and
 * compare fields of the NoteIndex that comes back; the tables of cases do so through parameterized
 * suites. One test reads real files, for the size limit and for paths that cannot be read as
 * notes. The last two call the front matter reader directly, because it has a shortcut beside its
 * general path and both must agree.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "index/front_matter.hpp"
#include "index/parser.hpp"
#include "support/test_app.hpp"

namespace korvel {
namespace {

using Strings = std::vector<std::string>;
using namespace std::string_literals;

// Parses a text held in memory as the note at `rel`, without touching the disk. The byte length
// goes in as the last argument; the default path serves tests that do not look at the title.
NoteIndex parse(std::string_view text, std::string_view rel = "n.md") {
  return parse_note_content(rel, text, 0, text.size());
}

// One text and the tags it must give, in order of first appearance. The name becomes part of the
// test name, where GoogleTest takes letters, digits and underscores, so a new case needs a unique
// name without dashes or spaces.
struct TagCase {
  const char* name;
  std::string text;
  Strings tags;
};
// GoogleTest finds this overload through the argument's namespace and prints the case name in
// failures; without it the struct would be shown as raw bytes.
void PrintTo(const TagCase& c, std::ostream* os) {
  *os << c.name;
}

class InlineTags : public ::testing::TestWithParam<TagCase> {};

TEST_P(InlineTags, Found) {
  // Whole vectors are compared, so a wrong order, a repeat or an extra tag fails just as a lost
  // one does.
  EXPECT_EQ(parse(GetParam().text).tags, GetParam().tags) << GetParam().text;
}

// The character before "#" decides first: in "#a#b" the second "#" follows a letter and starts
// nothing, while in "##x" it follows another "#" and gives "x". Then the name is judged: "#2024"
// is digits alone and is dropped, "#2024a" stays, and "#proj/" loses its slash. A fence closes on
// its own marker, so the backquotes inside "~~~" leave it open, and an unclosed fence hides tags
// to the end of the text.
INSTANTIATE_TEST_SUITE_P(
    Parser, InlineTags,
    ::testing::Values(
        TagCase{"simple", "Hello #plan", {"plan"}},
        TagCase{"line_start_is_tag_not_heading", "#tag\n", {"tag"}},
        TagCase{"heading_with_tag", "# Title #tag\n", {"tag"}},
        TagCase{"seven_hashes", "####### word\n", {}}, TagCase{"inside_word", "a#b", {}},
        TagCase{"entity", "&#123;", {}}, TagCase{"after_backslash", "\\#x", {}},
        TagCase{"markdown_link", "[x](page#part)", {}},
        TagCase{"digits_dropped", "#2024 #2024a", {"2024a"}},
        TagCase{"trailing_slash", "#proj/", {"proj"}}, TagCase{"nested", "#a/b-c", {"a/b-c"}},
        TagCase{"dedup_case_kept", "#a #a #A", {"a", "A"}},
        TagCase{"code_span", "`#no` #yes", {"yes"}},
        TagCase{"wiki_link", "[[Note#head]] #yes", {"yes"}},
        TagCase{"fenced", "```\n#no\n```\n#yes", {"yes"}},
        TagCase{"tilde_fence_other_marker_keeps_open", "~~~\n```\n#no\n~~~\n#yes", {"yes"}},
        TagCase{"unclosed_fence", "#yes\n```\n#no\n#no2", {"yes"}},
        TagCase{"indented_fence", "  ```\n#no\n  ```\n#yes", {"yes"}},
        TagCase{"non_ascii", "见 #项目/计划 和 #日记", {"项目/计划", "日记"}},
        TagCase{"after_cjk_letter_no_tag", "中#文", {}}, TagCase{"adjacent_hashes", "#a#b", {"a"}},
        TagCase{"crlf", "#one\r\n#two\r\n", {"one", "two"}},
        TagCase{"after_punctuation", "(#x) ,#y", {"x", "y"}},
        TagCase{"double_hash", "##x y##z", {"x", "z"}},
        TagCase{"ends_in_non_ascii_letter", "#abcé #ab中c #a\u00A0b", {"abcé", "ab中c", "a"}},
        TagCase{"starts_with_non_ascii_letter", "#éa", {"éa"}},
        TagCase{"after_non_ascii_letter_or_mark", "é#x e\u0301#y", {}},
        TagCase{"after_non_ascii_punctuation", "。#x\u00A0#y", {"x", "y"}},
        TagCase{"underscore_and_dash", "#_a #a_b-c -#d _#e", {"_a", "a_b-c", "d"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Line numbers are counted eight bytes at a time: lines of every length around that width,
// with line feeds at every position of a word, give the numbers a plain count gives.
TEST(Parser, LineNumbersOverLinesOfEveryLength) {
  std::string text;
  std::vector<std::uint64_t> expected;
  std::uint64_t line = 0;
  // Widths 0 to 39 put the link at shifting offsets within an eight-byte word. Widths divisible by
  // three are filled with line feeds, which also gives words made of nothing else.
  for (std::size_t width = 0; width < 40; ++width) {
    text += std::string(width, width % 3 ? 'x' : '\n');
    // A filler of "x" stays on one line; a filler of line feeds moves the count on by its whole
    // width.
    line += width % 3 ? 0 : width;
    text += "\n[[l]] ^b\n";
    expected.push_back(line + 1);
    line += 2;
  }
  NoteIndex n = parse(text);
  ASSERT_EQ(n.links.size(), expected.size());
  ASSERT_EQ(n.block_ids.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(n.links[i].line, expected[i]) << i;
    EXPECT_EQ(n.block_ids[i].line, expected[i]) << i;
  }
}

// Just the last extension is cut, a leading dot is not taken for one, and a backslash separates
// folders as a slash does.
TEST(Parser, TitleIsFileStem) {
  EXPECT_EQ(parse("", "notes/My note.md").title, "My note");
  EXPECT_EQ(parse("", ".hidden").title, ".hidden");
  EXPECT_EQ(parse("", "a/b.tar.md").title, "b.tar");
  EXPECT_EQ(parse("", "a\\b.md").title, "b");
}

TEST(Parser, FrontMatterBoundaries) {
  // Only "---" and a line feed: no front matter; the body is that line.
  NoteIndex a = parse("---\n#t");
  EXPECT_EQ(a.tags, Strings{"t"});

  NoteIndex b = parse("---\ntags: x\n---");
  // The closing line may be the end of the text, with no line feed after it.
  EXPECT_EQ(b.tags, Strings{"x"});

  NoteIndex c = parse("---\ntitle: x\n---\n# Head\n");
  ASSERT_EQ(c.headings.size(), 1u);
  EXPECT_EQ(c.headings[0].line, 3u);

  // A closing line with a trailing space does not close; "..." does; a CR is allowed.
  EXPECT_TRUE(parse("---\ntags: x\n--- \n").tags.empty());
  EXPECT_EQ(parse("---\ntags: x\n...\n").tags, Strings{"x"});
  EXPECT_EQ(parse("---\r\ntags: x\r\n---\r\n# H\r\n").tags, Strings{"x"});
  // A byte-order mark before the opening line.
  NoteIndex bom = parse("\xEF\xBB\xBF---\ntags: [b]\n---\n# H\n");
  EXPECT_EQ(bom.tags, Strings{"b"});
  ASSERT_EQ(bom.headings.size(), 1u);
  EXPECT_EQ(bom.headings[0].line, 3u);
}

struct FrontCase {
  const char* name;
  // The YAML between the two "---" lines, without them. It is a std::string because some cases
  // hold NUL bytes, at which a plain C string would end.
  std::string yaml;
  Strings aliases;
  Strings tags;
};
void PrintTo(const FrontCase& c, std::ostream* os) {
  *os << c.name;
}

class FrontMatter : public ::testing::TestWithParam<FrontCase> {};

// The text in UTF-32 (big-endian) code units.
std::string utf32be(std::string_view ascii) {
  // The "s" suffix matters: it makes a string of three zero bytes, while a bare literal plus a
  // char would be pointer arithmetic.
  std::string out;
  for (char c : ascii) out += "\0\0\0"s + c;
  return out;
}

TEST_P(FrontMatter, Values) {
  // The body holds no "#", so the tags compared below come from the front matter alone.
  NoteIndex n = parse("---\n" + GetParam().yaml + "\n---\nbody\n");
  EXPECT_EQ(n.aliases, GetParam().aliases);
  EXPECT_EQ(n.tags, GetParam().tags);
}

// Tags split at commas and aliases do not: "tags: A, B" gives two tags, "aliases: A, B" one alias.
// The main key wins once it is present, even with a null value, so "alias" is not read after
// "aliases: null". YAML that is refused, for example for a repeated key, gives no values at all,
// not those read before the error; that is why many cases carry a harmless "tags: x" and still
// expect nothing.
INSTANTIATE_TEST_SUITE_P(
    Parser, FrontMatter,
    ::testing::Values(
        FrontCase{"alias_text_unsplit", "aliases: A, B", {"A, B"}, {}},
        FrontCase{"tags_text_split", "tags: A, B", {}, {"A", "B"}},
        FrontCase{"tags_list_split", "tags: [\"x, y\", z]", {}, {"x", "y", "z"}},
        FrontCase{"aliases_bool", "aliases: true", {}, {}},
        FrontCase{"aliases_mixed_list", "aliases: [true, 3, null]", {"true", "3"}, {}},
        FrontCase{"first_key_wins_even_null", "aliases: null\nalias: B", {}, {}},
        FrontCase{"fallback_key", "alias: B\ntag: t", {"B"}, {"t"}},
        FrontCase{"tags_not_deduplicated", "tags: ['#a', a, a]", {}, {"#a", "a", "a"}},
        FrontCase{"numbers", "aliases: [2024, 1.5]\ntags: 7", {"2024", "1.5"}, {"7"}},
        FrontCase{
            "yes_no_are_strings", "aliases: [yes, no, on, off]", {"yes", "no", "on", "off"}, {}},
        FrontCase{"string_trimmed_empty_kept", "aliases: ['  a  ', '']", {"a", ""}, {}},
        FrontCase{"nested_dropped", "aliases: [[a], {b: c}, d]", {"d"}, {}},
        FrontCase{"mapping_value_empty", "aliases: {a: b}", {}, {}},
        FrontCase{"not_a_mapping", "- aliases", {}, {}},
        FrontCase{"bad_syntax", "aliases: [a\ntags: b", {}, {}},
        FrontCase{"duplicate_keys", "aliases: a\naliases: b", {}, {}},
        FrontCase{"second_document", "aliases: a\n--- \naliases: b", {}, {}},
        FrontCase{"keys_case_sensitive", "Aliases: a\nTags: b", {}, {}},
        FrontCase{"non_ascii", "aliases: [计划]\ntags: [项目/计划]", {"计划"}, {"项目/计划"}},
        FrontCase{"block_sequence", "tags:\n  - one\n  - two", {}, {"one", "two"}},
        // Tabs separate like spaces, and "?" inside a flow scalar is text.
        FrontCase{"tabs_after_colon_and_comma",
                  "tags:\t[t1,\tt2]\naliases: [Why?, \"How?\"]",
                  {"Why?", "How?"},
                  {"t1", "t2"}},
        FrontCase{"tabs_around_list",
                  "tags:\t[t1,\tt2]\t\naliases: [Why?, \"How?\"]",
                  {"Why?", "How?"},
                  {"t1", "t2"}},
        FrontCase{"tab_after_list",
                  "tags: [t1, t2]\t\naliases: [Why?, \"How?\"]",
                  {"Why?", "How?"},
                  {"t1", "t2"}},
        // Every escape of a double-quoted scalar, in block and in flow context, gives its
        // character as UTF-8; the no-break space is white space to the trimming.
        FrontCase{"nbsp_and_nel_escapes", "aliases: \"a\\_b\\Nc\"", {"a\u00A0b\u0085c"}, {}},
        FrontCase{"nbsp_escapes_trimmed",
                  "aliases: \"\\_x\\_\"\ntags: \"\\_t\\_, \\Nu\\N\"",
                  {"x"},
                  {"t", "u"}},
        FrontCase{
            "every_escape_in_block",
            R"(aliases: "\x41\xe9\u00e9\U0001F600\L\P\e\a\0\_\N\b\v\f\/\"\\\ z")",
            {"A\u00E9\u00E9\U0001F600\u2028\u2029\x1B\a"s + '\0' + "\u00A0\u0085\b\v\f/\"\\ z"},
            {}},
        FrontCase{
            "every_escape_in_flow",
            R"(aliases: ["\x41\xe9\u00e9\U0001F600\L\P\e\a\0\_\N\b\v\f\/\"\\\ z"])",
            {"A\u00E9\u00E9\U0001F600\u2028\u2029\x1B\a"s + '\0' + "\u00A0\u0085\b\v\f/\"\\ z"},
            {}},
        FrontCase{"escaped_backslash_before_n", R"(aliases: "a\\N")", {"a\\N"}, {}},
        FrontCase{"surrogate_escape_in_flow", R"(aliases: ["\uD800"])", {}, {}},
        FrontCase{"surrogate_escape_in_block", "aliases: \"\\uDFFF\"\ntags: t", {}, {}},
        // A raw control character is no YAML; the parser read NUL bytes at the start as UTF-32.
        FrontCase{"control_character", "tags: a\x04\naliases: b", {}, {}},
        FrontCase{"nul_byte", "tags: a\0b"s, {}, {}},
        FrontCase{"read_as_utf32", utf32be("tags: x") + "\0\x14\0\0"s + utf32be("\\"), {}, {}},
        // Keys equal by the core schema are one key, on every path.
        FrontCase{"null_keys_repeated", "null: a\nNULL: b\ntags: x", {}, {}},
        FrontCase{"null_keys_repeated_quoted_tag", "null: a\nNull: b\ntags: \"x\"", {}, {}},
        FrontCase{"tilde_and_null_keys", "~: a\nnull: b\ntags: x", {}, {}},
        FrontCase{"bool_keys_repeated", "true: a\nTrue: b\ntags: x", {}, {}},
        FrontCase{"int_keys_repeated", "1: a\n0x1: b\ntags: x", {}, {}},
        FrontCase{"string_and_null_keys", "null: a\n'null': b\ntags: x", {}, {"x"}},
        FrontCase{"repeated_key_in_nested_mapping", "o:\n  k: 1\n  k: 2\ntags: x", {}, {}},
        // Valid YAML the parser alone misreads.
        FrontCase{
            "anchored_plain_over_two_lines", "tags:\n - &a review\n   ref", {}, {"review ref"}},
        FrontCase{"tagged_plain_over_two_lines",
                  "tags:\n  !!str review\n  ref\naliases:\n  - !!str a\n    b",
                  {"a b"},
                  {"review ref"}},
        FrontCase{
            "anchored_plain_on_one_line", "tags:\n - &a review\n - *a", {}, {"review", "review"}},
        FrontCase{"tab_indented_comment", "tags: [a]\nb: c\n\t# comment", {}, {"a"}},
        FrontCase{"verbatim_tag_in_flow",
                  "aliases: [!<tag:yaml.org,2002:str> a, !<tag:yaml.org,2002:str> 1]",
                  {"a", "1"},
                  {}},
        // Invalid YAML the parser alone takes.
        FrontCase{"undeclared_tag_handle", "tags: !e!x a", {}, {}},
        FrontCase{"tab_as_indentation", "tag:\n\tf", {}, {}},
        FrontCase{"tab_before_a_key", "tag:\n \tf: x\naliases: a", {}, {}},
        FrontCase{"tab_after_indentation", "tag:\n \tf\naliases: a", {"a"}, {"f"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Parser, FrontMatterTagsFirstThenInline) {
  NoteIndex n = parse("---\ntags: ['#a', a, a]\n---\n#a #b\n");
  // Front matter tags keep their repeats and their "#". The inline "#a" reads as "a", which is
  // already in the list, so just "b" is added.
  EXPECT_EQ(n.tags, (Strings{"#a", "a", "a", "b"}));
}

// Front matter that cannot be read loses its values but is still cut off: its lines give no tags
// or headings, yet they count in the line numbers of the body.
TEST(Parser, BadFrontMatterStillCutFromBody) {
  NoteIndex n = parse("---\n: [\n---\n# H\n#t\n");
  EXPECT_TRUE(n.aliases.empty());
  EXPECT_EQ(n.tags, Strings{"t"});
  ASSERT_EQ(n.headings.size(), 1u);
  EXPECT_EQ(n.headings[0].line, 3u);
}

struct LinkCase {
  const char* name;
  std::string text;
  std::string target;
  // No value and an empty one differ. "[[Note#]]" gives no subpath, whereas "[[Note|]]" gives an
  // alias that is present and empty.
  std::optional<std::string> subpath;
  std::optional<std::string> alias;
  bool embed;
};
void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.name;
}

class WikiLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(WikiLinks, Parts) {
  const auto& c = GetParam();
  NoteIndex n = parse(c.text);
  ASSERT_EQ(n.links.size(), 1u);
  EXPECT_EQ(n.links[0].target(), c.target);
  EXPECT_EQ(n.links[0].subpath(), c.subpath);
  EXPECT_EQ(n.links[0].alias(), c.alias);
  EXPECT_EQ(n.links[0].embed, c.embed);
  // The raw text must run from "!" or "[[" to the end of the case, with its inner spaces kept. A
  // case therefore has to end with its link, and must not hold an earlier "!" if it is an embed.
  EXPECT_EQ(n.links[0].raw(), c.text.substr(c.text.find(c.embed ? "!" : "[[")));
}

// The first bar splits off the alias and later bars belong to it, so "[[a|b|c]]" shows "b|c".
// Target and alias are trimmed; the subpath keeps its leading space.
INSTANTIATE_TEST_SUITE_P(
    Parser, WikiLinks,
    ::testing::Values(
        LinkCase{"plain", "[[Note]]", "Note", std::nullopt, std::nullopt, false},
        LinkCase{"empty_alias", "[[Note|]]", "Note", std::nullopt, "", false},
        LinkCase{"empty_subpath", "[[Note#]]", "Note", std::nullopt, std::nullopt, false},
        LinkCase{"embed_alias", "![[Diagram.png|400]]", "Diagram.png", std::nullopt, "400", true},
        LinkCase{"all_parts", "[[Note#Heading|Shown]]", "Note", "Heading", "Shown", false},
        LinkCase{"same_note_heading", "[[#Intro]]", "", "Intro", std::nullopt, false},
        LinkCase{"block_ref", "[[Note#^abc]]", "Note", "^abc", std::nullopt, false},
        LinkCase{"subpath_leading_space", "[[Note# Part]]", "Note", " Part", std::nullopt, false},
        LinkCase{"second_bar_in_alias", "[[a|b|c]]", "a", std::nullopt, "b|c", false},
        LinkCase{"trimmed", "x [[  Note  |  Shown  ]]", "Note", std::nullopt, "Shown", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Parser, LinksLinesAndSpans) {
  NoteIndex n = parse("a\n[[Two\nlines]] and `[[code]]`\n```\n[[fenced]]\n# fenced head\n```\n");
  ASSERT_EQ(n.links.size(), 3u);
  EXPECT_EQ(n.links[0].target(), "Two\nlines");
  EXPECT_EQ(n.links[0].line, 1u);
  EXPECT_EQ(n.links[1].target(), "code");
  EXPECT_EQ(n.links[2].line, 4u);
  ASSERT_EQ(n.headings.size(), 1u);
  EXPECT_EQ(n.headings[0].text, "fenced head");
}

TEST(Parser, Headings) {
  NoteIndex n = parse("# One  \n   ### Three\t\n    #### four spaces\n##NoSpace\r\n## CRLF\r\n");
  ASSERT_EQ(n.headings.size(), 3u);
  EXPECT_EQ(n.headings[0].text, "One");
  EXPECT_EQ(n.headings[0].level, 1);
  EXPECT_EQ(n.headings[1].text, "Three");
  EXPECT_EQ(n.headings[1].level, 3);
  EXPECT_EQ(n.headings[1].line, 1u);
  EXPECT_EQ(n.headings[2].text, "CRLF");
  EXPECT_EQ(n.headings[2].line, 4u);
}

// What follows the "#"s decides: a space or tab, then a character that is not white space.
TEST(Parser, HeadingsAfterTheirMarks) {
  NoteIndex n = parse("#\tTab\n## \u00A0nbsp\n## é\n##\t \u3000\n###### six\n#\n# \x0B\n");
  // The lines with a no-break space, an ideographic space or a vertical tab after the separator
  // give no heading, because Unicode white space cannot start the text. A bare "#" has no text
  // either.
  ASSERT_EQ(n.headings.size(), 3u);
  EXPECT_EQ(n.headings[0].text, "Tab");
  EXPECT_EQ(n.headings[1].text, "é");
  EXPECT_EQ(n.headings[1].line, 2u);
  EXPECT_EQ(n.headings[2].text, "six");
  EXPECT_EQ(n.headings[2].level, 6);
}

TEST(Parser, BlockIds) {
  NoteIndex n = parse("para ^para-1\nx^2\n^a ^b\nno ^id here\ncrlf ^c1\r\nend ^z   ");
  // The id must end its line, with spaces or a carriage return allowed after it. Nothing need
  // separate it from the word before, so "x^2" gives "2"; "^a ^b" gives the last one, and "^id"
  // followed by a word gives none.
  std::vector<BlockId> expected{{"para-1", 0}, {"2", 1}, {"b", 2}, {"c1", 4}, {"z", 5}};
  EXPECT_EQ(n.block_ids, expected);
  NoteIndex fm = parse("---\na: 1\n---\nx ^q\n");
  EXPECT_EQ(fm.block_ids, (std::vector<BlockId>{{"q", 3}}));
}

TEST(Parser, InvalidUtf8BecomesReplacement) {
  NoteIndex n = parse("#ta\xFFg [[No\xFEte]]");
  // The bad byte becomes U+FFFD, which is no tag character, so the tag stops at "ta".
  EXPECT_EQ(n.tags, Strings{"ta"});
  ASSERT_EQ(n.links.size(), 1u);
  // Inside a link the replacement stays in the target, as its three UTF-8 bytes.
  EXPECT_EQ(n.links[0].target(), "No\xEF\xBF\xBDte");
}

TEST(Parser, FilesOnDisk) {
  test::TempDir dir;
  test::write_file(dir / "a.md", "Hello #plan");
  auto a = parse_note(dir.path(), "a.md");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->size, 11u);
  EXPECT_GT(a->mtime, 1600000000u);
  EXPECT_EQ(a->tags, Strings{"plan"});

  std::string big(kMaxParsedNoteBytes + 1, 'x');
  // Five bytes replace five, so the size stays one byte above the limit.
  big.replace(0, 5, "#tag ");
  test::write_file(dir / "big.md", big);
  auto b = parse_note(dir.path(), "big.md");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->size, kMaxParsedNoteBytes + 1);
  // Above the limit the note is still listed with its size and title, but its text is not parsed.
  EXPECT_TRUE(b->tags.empty());
  EXPECT_EQ(b->title, "big");

  // Now exactly kMaxParsedNoteBytes long: the limit itself is still parsed, which fixes the
  // comparison at the boundary.
  big.pop_back();
  test::write_file(dir / "limit.md", big);
  EXPECT_EQ(parse_note(dir.path(), "limit.md")->tags, Strings{"tag"});

  EXPECT_FALSE(parse_note(dir.path(), "missing.md"));
  std::filesystem::create_directories(dir / "folder.md");
  // A folder gives no note even when its name ends in ".md".
  EXPECT_FALSE(parse_note(dir.path(), "folder.md"));
}

TEST(Parser, SameResultFromManyThreads) {
  // The text passes through front matter, headings, tags, links and block ids, so state shared
  // between calls in one of these could show up as a difference.
  std::string text = "---\ntags: [a]\naliases: x\n---\n# H #t\n[[L|x]] ^b1\n";
  NoteIndex expected = parse(text);
  std::vector<std::thread> threads;
  // The threads just count, and the check runs after they have been joined. The counter is atomic
  // because eight threads may raise it at once.
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        if (!(parse(text) == expected)) ++mismatches;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// A repeated key is found however many keys come before it, on both paths (the general one is
// taken for a quoted value), and without comparing each key with all before it: that took
// minutes for this many keys.
TEST(FrontMatterKeys, RepeatedKeyFoundAmongManyKeys) {
  std::string keys;
  for (int i = 0; i < 100'000; ++i) keys += fmt::format("k{}: v\n", i);
  for (const std::string& value : {"a"s, "\"a\""s}) {
    FrontMatterValues taken = read_front_matter(keys + "tags: " + value);
    EXPECT_EQ(taken.tags, Strings{"a"}) << value;
    // The first and the last of the keys, k0 and k99999, so the repeat is found at either end of
    // what came before.
    for (const char* again : {"\nk0: again", "\nk99999: again"}) {
      FrontMatterValues repeated = read_front_matter(keys + "tags: " + value + again);
      // One repeated key empties the whole result, including the tags read before it.
      EXPECT_TRUE(repeated.tags.empty()) << value << again;
    }
  }
}

// The shortcut for simple front matter reads what the general parser reads.
TEST(FrontMatterShortcut, SameAsGeneralParser) {
  const char* texts[] = {
      "tags: a",
      "tags: a, b\naliases: x y",
      "tags:\n  - a\n  - b/c\naliases: [N1, 知识1]\ncreated: 2024-01-13",
      "tags:\n- a\n- b",
      "tags:\n  - a\n   - b",
      "tags:\naliases: x",
      "tags: [a, b, c]\ntag: z",
      "tags: []",
      "tags: [a,b]",
      "aliases: [1.5, 2024, 0x1F, 0o17, +5, .5, 1e3, true, null, ~]",
      "aliases: [yes, No, ON, off]",
      "aliases: true\ntags: 7",
      "aliases: null\nalias: B",
      "tags: a\ntags: b",
      "tags: 'a, b'",
      "tags: \"x\\u0041\"",
      "tags: a # comment",
      "tags: a: b",
      "tags:\n  - a\n  -b",
      "tags: [a, [b]]",
      "t\\u0061gs: a",
      "tags: 计划 项目\naliases: [日记]",
      "tags: a\r\naliases: b\r\n",
      "tags:\ttab",
      "tags: -x",
      "tags: ...",
      "Tags: a\ntags: b",
      "tags:value",
      "tags:\n  - 1\n  - 2.50\n  - 12345678901234567890123",
      "tags: a\n  continued",
      "- tags",
      "tags: [a, ]",
      "tags: a\n\n\naliases: b",
      "null: a\nNULL: b\ntags: x",
      "true: a\nTRUE: b\ntags: x",
      "false: a\nFalse: b\ntags: x",
      "Null: a\nnull_: b\ntags: x",
      "tags: a\ntag: b\nTags: c",
  };
  // No expected values are written down: the general parser is the measure. Texts the shortcut
  // must leave alone, such as quoted values, comments or nested lists, belong here as much as
  // those it can read, since a wrong guess on them would show as a difference.
  for (const char* yaml : texts) {
    FrontMatterValues fast = read_front_matter(yaml);
    FrontMatterValues general = read_front_matter_general(yaml);
    EXPECT_EQ(fast.aliases, general.aliases) << yaml;
    EXPECT_EQ(fast.tags, general.tags) << yaml;
  }
}

}  // namespace
}  // namespace korvel
