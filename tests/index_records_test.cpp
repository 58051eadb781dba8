/*
 * Checks how note records become JSON text and come back, and how the cache file made of them is
 * kept on disk. One awkward record from sample() is written, compared with the dump of its JSON
 * value and read again, while small literal texts pin the exact bytes and the reader's refusals.
 * Link texts and long lists get their own tests, since both have storage or buffer rules that the
 * JSON must not show. The cache tests use the same records through parsing, saving and loading,
 * where one bad part makes the whole file unusable.
 */
#include <gtest/gtest.h>

#include "index/build.hpp"
#include "index/cache.hpp"
#include "index/records_json.hpp"
#include "support/test_app.hpp"

namespace korvel {
namespace {

// Holds values that a careless writer or reader would alter: quotes, a backslash, control
// characters, non-ASCII text and the largest 64-bit size. Tests that compare whole records depend
// on these, so keep them when adding fields.
NoteIndex sample() {
  NoteIndex n;
  n.path = "项目/a \"q\"\\.md";
  n.title = "a";
  n.aliases = {"x/y", "tab\there"};
  n.tags = {"计划", "ctl\x01\x1f"};
  n.headings = {{2, "H\r\n\b\f", 3}};
  // The first link has no subpath and no alias; the second has an alias that is present but empty.
  // The two states must stay apart through writing and reading.
  n.links = {{"[[Note]]", "Note", std::nullopt, std::nullopt, false, 4},
             {"![[N#s|]]", "N", "s", "", true, 5}};
  n.block_ids = {{"id-1", 6}};
  n.mtime = 1700000000;
  // This is 2^64 - 1; passing it through a signed integer or a double would change it.
  n.size = 18446744073709551615ull;
  return n;
}

// Compares with literal text, so key order, the lack of spaces and the writing of empty lists as
// [] are all fixed here.
TEST(Records, WrittenForm) {
  NoteIndex n;
  n.path = "a.md";
  n.title = "a";
  n.tags = {"plan"};
  n.mtime = 5;
  n.size = 11;
  std::string out;
  write_note_index(out, n);
  EXPECT_EQ(out,
            "{\"path\":\"a.md\",\"title\":\"a\",\"aliases\":[],\"tags\":[\"plan\"],\"headings\":[],"
            "\"links\":[],\"block_ids\":[],\"mtime\":5,\"size\":11}");

  std::string link;
  // An absent subpath is written as null, an empty alias as "".
  write_note_link(link, {"[[Note|]]", "Note", std::nullopt, "", false, 0});
  EXPECT_EQ(link,
            "{\"raw\":\"[[Note|]]\",\"target\":\"Note\",\"subpath\":null,\"alias\":\"\","
            "\"embed\":false,\"line\":0}");

  std::string escaped;
  write_json_string(escaped, "\"\\/\b\t\n\f\r\x01\x1f\x7f计");
  EXPECT_EQ(escaped, "\"\\\"\\\\/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f计\"");
}

TEST(Records, JsonValueDumpsToTheSameText) {
  NoteIndex n = sample();
  std::string out;
  write_note_index(out, n);
  // A field that is added, dropped or moved in only one of the two forms fails here.
  EXPECT_EQ(note_index_json(n).dump(), out);
}

TEST(Records, RoundTrip) {
  NoteIndex n = sample();
  std::string out;
  write_note_index(out, n);
  auto back = read_note_index_text(out);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, n);
}

TEST(Records, ReaderRules) {
  // Has neither braces nor links, so each helper below can add its own keys. It already holds an
  // empty headings list.
  const std::string base =
      "\"path\":\"a.md\",\"title\":\"a\",\"aliases\":[],\"tags\":[],\"headings\":[],"
      "\"block_ids\":[],\"mtime\":1,\"size\":2";
  auto with_links = [&](const std::string& links) {
    return read_note_index_text("{" + base + ",\"links\":[" + links + "]}");
  };
  // Leaving out subpath and alias is allowed and reads as absent, but the same link without embed
  // is refused below.
  auto no_sub = with_links("{\"raw\":\"r\",\"target\":\"t\",\"embed\":true,\"line\":0}");
  ASSERT_TRUE(no_sub) << no_sub.error();
  EXPECT_FALSE(no_sub->links[0].subpath());
  EXPECT_FALSE(no_sub->links[0].alias());
  EXPECT_FALSE(with_links("{\"raw\":\"r\",\"target\":\"t\",\"line\":0}"));
  // An unknown key is skipped together with its nested value. The record read here is also the
  // reference for the reversed one.
  auto extra = read_note_index_text("{" + base + ",\"links\":[],\"extra\":[1,{\"a\":2}]}");
  EXPECT_TRUE(extra);

  // Reverse key order reads the same.
  auto reversed = read_note_index_text(
      "{\"size\":2,\"mtime\":1,\"block_ids\":[],\"links\":[],\"headings\":[],\"tags\":[],"
      "\"aliases\":[],\"title\":\"a\",\"path\":\"a.md\"}");
  ASSERT_TRUE(reversed);
  EXPECT_EQ(*reversed, *extra);

  const char* bad[] = {
      "{\"size\":2}",
      "{\"path\":\"a.md\",\"path\":\"b.md\"}",
  };
  for (const char* text : bad) EXPECT_FALSE(read_note_index_text(text)) << text;

  auto heading = [&](const std::string& h) {
    return read_note_index_text("{" + base + ",\"links\":[],\"headings\":[" + h + "]}");
  };
  // (headings appears twice above: a duplicate)
  EXPECT_FALSE(heading("{\"level\":1,\"text\":\"t\",\"line\":0}"));
  auto heading_only = [&](const std::string& h) {
    return read_note_index_text(
        "{\"path\":\"a.md\",\"title\":\"a\",\"aliases\":[],\"tags\":[],\"links\":[],"
        "\"block_ids\":[],\"mtime\":1,\"size\":2,\"headings\":[" +
        h + "]}");
  };
  // The level goes up to 255; 300 in the list below is refused rather than cut down to 44.
  EXPECT_TRUE(heading_only("{\"level\":255,\"text\":\"t\",\"line\":0}"));
  // Numbers must be plain non-negative integers: 1.0 and 1e2 are refused although their values are
  // whole. 18446744073709551616 is 2^64, one more than 64 bits hold, and 01 is not valid JSON.
  const char* bad_headings[] = {
      "{\"level\":300,\"text\":\"t\",\"line\":0}",
      "{\"level\":1,\"text\":\"t\",\"line\":-1}",
      "{\"level\":1,\"text\":\"t\",\"line\":1.0}",
      "{\"level\":1,\"text\":\"t\",\"line\":1e2}",
      "{\"level\":1,\"text\":5,\"line\":1}",
      "{\"level\":1,\"line\":1}",
      "{\"level\":1,\"text\":\"t\",\"line\":18446744073709551616}",
      "{\"level\":1,\"text\":\"t\",\"line\":01}",
  };
  for (const char* h : bad_headings) EXPECT_FALSE(heading_only(h)) << h;
}

// A link keeps its texts in one block, inside raw where they occur there: a link whose texts do
// not (a cache file written by hand or by another writer) must read, compare and write back
// exactly as given, through both readers of the cache file.
TEST(Records, LinkTextsAnywhereReadAndWriteBack) {
  struct Case {
    const char* name;
    NoteLink link;
  };
  const Case cases[] = {
      {"all inside raw", {"![[N#s|a]]", "N", "s", "a", true, 1}},
      {"target elsewhere", {"[[x]]", "not in raw", std::nullopt, std::nullopt, false, 2}},
      {"all elsewhere", {"[[x]]", "t", "sub path", "an alias", false, 3}},
      {"empty texts", {"", "", "", "", false, 4}},
      {"same text twice", {"[[a|a]]", "a", "a", "a", false, 5}},
      {"escapes and non-ASCII", {"[[\"计\"\n]]", "\"计\"\n", "\t", "\\", true, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NoteIndex n;
    n.path = "a.md";
    n.title = "a";
    n.links = {c.link};
    std::string out;
    write_note_index(out, n);
    EXPECT_EQ(note_index_json(n).dump(), out);
    auto strict = read_note_index_text(out);
    ASSERT_TRUE(strict) << strict.error();
    EXPECT_EQ(*strict, n);
    NotesMap map{{n.path, n}};
    // Takes the same link through the cache file's own text and parser, apart from the
    // single-record reader used above.
    auto fast = parse_index_cache(index_cache_content(map));
    ASSERT_TRUE(fast);
    EXPECT_EQ(*fast, map);
    std::string again;
    // Equal records could still write differently, so the text is compared a second time after
    // reading.
    write_note_index(again, *strict);
    EXPECT_EQ(again, out);
  }

  NoteLink l{"[[N#s|a]]", "N", "s", "a", false, 0};
  // Changing one text must leave the others as they were. Comparing with a freshly built link
  // shows that equality goes by the texts and not by how they are stored.
  l.set_subpath(std::nullopt);
  EXPECT_EQ(l, NoteLink("[[N#s|a]]", "N", std::nullopt, "a", false, 0));
  l.set_alias("elsewhere");
  EXPECT_EQ(l, NoteLink("[[N#s|a]]", "N", std::nullopt, "elsewhere", false, 0));
  l.set_subpath("s");
  EXPECT_EQ(l.raw(), "[[N#s|a]]");
  EXPECT_EQ(l.target(), "N");
  EXPECT_EQ(l.subpath(), "s");
  EXPECT_EQ(l.alias(), "elsewhere");
  // Differs from l only in embed, so equality has to cover the flag too.
  EXPECT_NE(l, NoteLink("[[N#s|a]]", "N", "s", "elsewhere", true, 0));
  // Texts taken from the link itself are copied before it changes.
  NoteLink self{"[[abc]]", "abc", std::nullopt, std::nullopt, false, 0};
  // The new raw is the old target "abc", and target and subpath become the old raw "[[abc]]".
  // Storing the first before reading the others would spoil them.
  EXPECT_TRUE(self.set_texts(self.target(), self.raw(), self.raw(), std::nullopt));
  EXPECT_EQ(self, NoteLink("abc", "[[abc]]", "[[abc]]", std::nullopt, false, 0));
}

// The list is measured and then written slice by slice into one buffer: over several slices,
// with text around it, it is the records' JSON in map order, nothing more.
TEST(Records, NoteListTextIsEveryRecordInMapOrder) {
  NotesMap notes;
  for (int i = 0; i < 700; ++i) {
    NoteIndex n = sample();
    // Two of three paths contain characters that grow when escaped, so a length measured from the
    // unescaped text would be too short.
    n.path = "n" + std::to_string(i) + (i % 3 ? "\"\\计.md" : ".md");
    n.title = std::string(static_cast<std::size_t>(i % 40), 'x');
    if (i % 5 == 0) n.links.clear();
    // Each of the 300 newlines takes two bytes in JSON, 600 in all, which makes record sizes very
    // uneven.
    if (i % 7 == 0) n.headings = {{1, std::string(300, '\n'), 1}};
    notes.emplace(n.path, n);
  }
  // The expected text comes from the one-record writer, with the commas added here, so it does not
  // rest on the slicing under test.
  std::vector<NoteIndex> all = collect_notes(notes);
  std::string expected = "before[";
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i) expected += ',';
    write_note_index(expected, all[i]);
  }
  expected += "]after";
  EXPECT_EQ(note_list_text(notes, "before", "after"), expected);
  // An empty map still gives the brackets between the surrounding texts.
  EXPECT_EQ(note_list_text(NotesMap{}, "{", "}"), "{[]}");
  EXPECT_EQ(Json::parse(note_list_text(notes)), note_list_json(all));
}

TEST(Records, NonAsciiWrittenRaw) {
  NoteIndex n;
  n.path = "日记/计划.md";
  n.title = "计划";
  n.tags = {"项目/计划"};
  std::string out;
  write_note_index(out, n);
  EXPECT_NE(out.find("\"项目/计划\""), std::string::npos);
  EXPECT_EQ(out.find("\\u"), std::string::npos);
}

TEST(IndexCache, FileNameAndRoundTrip) {
  test::ScopedHome home;
  // The well-known SHA-256 test value for "abc"; it also fixes lowercase hex for the file names.
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::filesystem::path cache = index_cache_path("/v/Notes");
  EXPECT_EQ(cache.parent_path(), home.config_dir() / "cache" / "index");
  EXPECT_EQ(cache.filename().string(), sha256_hex("/v/Notes") + ".json");
  // The path is hashed as given: a trailing slash or another letter case leads to a different
  // cache file.
  EXPECT_NE(index_cache_path("/v/Notes"), index_cache_path("/v/Notes/"));
  EXPECT_NE(index_cache_path("/v/Notes"), index_cache_path("/v/notes"));

  NotesMap notes;
  NoteIndex a = sample();
  notes[a.path] = a;
  NoteIndex b;
  b.path = "b.md";
  b.title = "b";
  notes[b.path] = b;
  save_index_cache(notes, cache);
  std::string content = test::read_file(cache);
  // "b.md" comes before the sample's path because 'b' is 0x62 and the first byte of that path in
  // UTF-8 is 0xE9.
  EXPECT_TRUE(content.starts_with("{\"version\":1,\"notes\":[{\"path\":\"b.md\""));
  EXPECT_TRUE(content.ends_with("]}"));
  EXPECT_FALSE(std::filesystem::exists(cache.string() + ".tmp"));
  auto loaded = load_index_cache(cache);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, notes);
}

TEST(IndexCache, InvalidFilesAreUnusable) {
  std::string good =
      "{\"path\":\"a.md\",\"title\":\"a\",\"aliases\":[],\"tags\":[],"
      "\"headings\":[],\"links\":[],\"block_ids\":[],\"mtime\":1,\"size\":2}";
  // Lacks only size. One such record makes the whole cache unusable instead of being left out.
  std::string no_size =
      "{\"path\":\"a.md\",\"title\":\"a\",\"aliases\":[],\"tags\":[],"
      "\"headings\":[],\"links\":[],\"block_ids\":[],\"mtime\":1}";
  EXPECT_TRUE(parse_index_cache(" {\"version\":1,\"notes\":[" + good + "]}\n"));
  EXPECT_TRUE(parse_index_cache("{\"notes\":[],\"x\":null,\"version\":1}"));
  // 4294967297 is 2^32 + 1 and would pass as version 1 if it were cut to 32 bits. Text after the
  // closing brace, a byte order mark and a repeated version are refused as well.
  const std::string bad[] = {
      "{\"version\":2,\"notes\":[" + good + "]}",
      "{\"version\":1,\"notes\":[" + no_size + "]}",
      "{\"version\":1,\"notes\":[" + good,
      "{\"version\":1,\"notes\":[" + good + "]}x",
      "{\"version\":1,\"version\":1,\"notes\":[]}",
      "{\"notes\":[]}",
      "{\"version\":1}",
      "{\"version\":4294967297,\"notes\":[]}",
      "\xEF\xBB\xBF{\"version\":1,\"notes\":[]}",
      "[]",
      "",
  };
  for (const auto& text : bad) EXPECT_FALSE(parse_index_cache(text)) << text;

  // The later of two records with one path wins.
  std::string later = good;
  // Eight is the length of the text "size":2 with its quotes, so only that member is replaced.
  later.replace(later.find("\"size\":2"), 8, "\"size\":9");
  auto two = parse_index_cache("{\"version\":1,\"notes\":[" + good + "," + later + "]}");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->at("a.md").size, 9u);

  EXPECT_FALSE(load_index_cache("/nonexistent/korvel/cache.json"));
}

TEST(IndexCache, SaveIntoReadOnlyFolderLeavesNothing) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  test::TempDir dir;
  std::filesystem::create_directories(dir / "ro");
  std::filesystem::permissions(
      dir / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // The folder can be read and entered but not written. A failed save must not throw, as an
  // exception would fail the test.
  save_index_cache({}, dir / "ro" / "x.json");
  EXPECT_FALSE(std::filesystem::exists(dir / "ro" / "x.json"));
}

}  // namespace
}  // namespace korvel
