/*
 * Writes test vaults of Markdown notes to disk and reports how many files and bytes it produced.
 * Each generator clears its root, seeds one Rng and passes it by reference to the helpers that
 * pick folders, words and markup. All of them advance the same state, so adding, removing or
 * moving a single draw changes everything generated after it. Text is built whole in memory first,
 * then written in one go and counted.
 */
#include "vault_gen.hpp"

#include <fstream>
#include <string_view>
#include <vector>

namespace korvel::bench {

namespace fs = std::filesystem;

namespace {

// splitmix64: fixed output for a seed on every platform and library.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // `n` must not be zero, as the remainder would divide by it. Callers pass table sizes,
  // constants, or a note count from inside a loop that runs only when that count is at least one.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // The draw lies in 0 to 99, so 0 is never true and 100 always is.
  bool chance(unsigned percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

// note_text takes link headings and inline code words from the first eight entries, so the table
// needs at least eight.
constexpr std::string_view kWords[] = {
    "the",     "index",   "note",    "vault",  "garden", "river",   "system", "design",
    "project", "meeting", "summary", "idea",   "draft",  "review",  "plan",   "result",
    "quick",   "brown",   "fox",     "jumps",  "over",   "lazy",    "dog",    "markdown",
    "link",    "graph",   "canvas",  "writer", "reader", "journal", "daily",  "weekly",
    "alpha",   "beta",    "gamma",   "delta",  "token",  "stream",  "buffer", "cache"};
constexpr std::string_view kCjk[] = {"知识", "笔记", "项目", "计划", "日记", "会议",
                                     "总结", "想法", "草稿", "链接", "图谱", "花园"};
constexpr std::string_view kTags[] = {"project", "project/alpha", "project/beta", "daily",
                                      "idea",    "review",        "计划",         "项目/进行中",
                                      "reading", "todo"};

// A tree of about 140 folders, as a vault grows them: 8 at the top, 4 below each, 3 below those.
std::string folder_of(Rng& rng) {
  static constexpr std::string_view kTop[] = {"Projects", "Journal", "Reference", "Archive",
                                              "Inbox",    "Areas",   "资料",      "People"};
  static constexpr std::string_view kMid[] = {"2023", "2024", "Topics", "Misc"};
  static constexpr std::string_view kLow[] = {"a", "b", "深"};
  std::size_t r = rng.below(100);
  // Of 100 draws, 10 stay in the root, 30 go one level deep, 40 two and 20 three. For example, r =
  // 55 gives depth 2, such as "Projects/2024".
  std::size_t depth = r < 10 ? 0 : r < 40 ? 1 : r < 80 ? 2 : 3;
  std::string path;
  if (depth >= 1) path += kTop[rng.below(std::size(kTop))];
  if (depth >= 2) path += "/" + std::string(kMid[rng.below(std::size(kMid))]);
  if (depth >= 3) path += "/" + std::string(kLow[rng.below(std::size(kLow))]);
  return path;
}

// Appends `count` words with no leading separator. In CJK mode about half the separators are
// dropped, so neighbouring words run together, English ones included. Without it the `&&` stops
// before drawing, so plain text uses up one draw per word.
void words(Rng& rng, std::string& out, std::size_t count, bool cjk) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += cjk && rng.chance(50) ? "" : " ";
    if (cjk && rng.chance(40))
      out += kCjk[rng.below(std::size(kCjk))];
    else
      out += kWords[rng.below(std::size(kWords))];
  }
}

std::string note_name(std::size_t i) {
  return "Note " + std::to_string(i);
}

std::string note_text(Rng& rng, std::size_t index, std::size_t total, bool links_hub,
                      const std::string& hub_name) {
  bool cjk = rng.chance(15);
  std::string t;
  if (rng.chance(70)) {
    t += "---\n";
    // The month is 01 to 09 and the day 10 to 18, which keeps every date valid: draws of 2 and 4
    // give 2024-03-14.
    t += "created: 2024-0" + std::to_string(1 + rng.below(9)) + "-1" +
         std::to_string(rng.below(9)) + "\n";
    if (rng.chance(50)) {
      t += "aliases: [";
      t += "N" + std::to_string(index);
      if (rng.chance(30))
        t += ", " + std::string(kCjk[rng.below(std::size(kCjk))]) + std::to_string(index);
      t += "]\n";
    }
    t += "tags:\n";
    // The loop header draws `n` once, giving one to three tags; the same tag may come up twice.
    for (std::size_t k = 0, n = 1 + rng.below(3); k < n; ++k)
      t += "  - " + std::string(kTags[rng.below(std::size(kTags))]) + "\n";
    t += "---\n";
  }
  // Sizes spread from a few hundred bytes to about 12 KB, about 3 KB on average.
  std::size_t paragraphs = 2 + rng.below(rng.chance(10) ? 40 : 10);
  for (std::size_t p = 0; p < paragraphs; ++p) {
    if (rng.chance(35)) {
      t += std::string(1 + rng.below(3), '#') + " ";
      words(rng, t, 2 + rng.below(4), cjk);
      t += "\n\n";
    }
    std::size_t sentences = 1 + rng.below(5);
    for (std::size_t s = 0; s < sentences; ++s) {
      words(rng, t, 8 + rng.below(18), cjk);
      // One draw decides what follows the sentence: 25% a plain link, 7% a link with heading and
      // alias, 4% an image embed, 10% a tag, 4% inline code, 3% a web link, and 47% nothing.
      std::size_t r = rng.below(100);
      if (r < 25) {
        t += " [[" + note_name(rng.below(total)) + "]]";
      } else if (r < 32) {
        t += " [[" + note_name(rng.below(total)) + "#" + std::string(kWords[rng.below(8)]) + "|" +
             std::string(kWords[rng.below(std::size(kWords))]) + "]]";
      } else if (r < 36) {
        t += " ![[image-" + std::to_string(rng.below(500)) + ".png]]";
      } else if (r < 46) {
        t += " #" + std::string(kTags[rng.below(std::size(kTags))]);
      } else if (r < 50) {
        // The "#" here sits inside a code span, and the one in the web link below is a URL
        // fragment, so neither is a tag.
        t += " `inline #code " + std::string(kWords[rng.below(8)]) + "`";
      } else if (r < 53) {
        t += " [site](https://example.com/page#part)";
      }
      t += ". ";
    }
    if (rng.chance(8)) t += "^block-" + std::to_string(p);
    t += "\n\n";
    if (rng.chance(10)) {
      t += "```cpp\n// #not-a-tag [[Code Link]]\nint main() { return 0; }\n```\n\n";
    }
  }
  if (links_hub) t += "See [[" + hub_name + "]] for more.\n";
  if (rng.chance(10)) {
    std::string crlf;
    crlf.reserve(t.size() + t.size() / 20);
    // Up to here the text holds only bare "\n", so putting "\r" before each one cannot double an
    // existing pair.
    for (char c : t) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    t = std::move(crlf);
  }
  return t;
}

}  // namespace

VaultStats generate_vault(const fs::path& root, const VaultShape& shape) {
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root);
  Rng rng(shape.seed);
  VaultStats stats;
  // Links use the file name without folder or extension: "hub/Hub note.md" becomes "Hub note".
  std::string hub_name(fs::path(shape.hub).stem().string());
  // Notes 1, 1 + stride, 1 + 2 * stride, ... link the hub until `hub_linkers` do.
  std::size_t stride =
      std::max<std::size_t>(1, shape.notes / std::max<std::size_t>(1, shape.hub_linkers));
  std::size_t linked = 0;
  for (std::size_t i = 0; i < shape.notes; ++i) {
    // With 10,000 notes and 1,000 linkers the stride is 10, so notes 1, 11, 21 and so on up to
    // 9991 link the hub. Note 0 is the hub itself and is skipped.
    bool links_hub = linked < shape.hub_linkers && i > 0 && (i - 1) % stride == 0;
    if (links_hub) ++linked;
    std::string rel;
    if (i == 0) {
      rel = shape.hub;
    } else {
      std::string folder = folder_of(rng);
      // An empty folder must not add a slash: "/Note 5.md" would be an absolute path on POSIX, and
      // joining it would discard `root`.
      rel = (folder.empty() ? "" : folder + "/") + note_name(i) + ".md";
    }
    std::string text = note_text(rng, i, shape.notes, links_hub, hub_name);
    fs::path file = root / rel;
    fs::create_directories(file.parent_path());
    // Binary mode stops Windows from rewriting line endings, which would blur the LF and CRLF
    // notes and upset the byte count.
    std::ofstream(file, std::ios::binary) << text;
    ++stats.files;
    stats.bytes += text.size();
  }
  return stats;
}

VaultStats generate_flat_folder(const fs::path& root, std::size_t files, std::uint64_t seed) {
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root);
  Rng rng(seed);
  VaultStats stats;
  for (std::size_t i = 0; i < files; ++i) {
    std::string text;
    // Four to fifteen plain words, with CJK mode off.
    words(rng, text, 4 + rng.below(12), false);
    text += " #" + std::string(kTags[rng.below(std::size(kTags))]);
    if (rng.chance(30)) text += " [[item " + std::to_string(rng.below(files)) + "]]";
    text += "\n";
    std::ofstream(root / ("item " + std::to_string(i) + ".md"), std::ios::binary) << text;
    ++stats.files;
    stats.bytes += text.size();
  }
  return stats;
}

}  // namespace korvel::bench
