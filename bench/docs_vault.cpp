/*
 * Builds a folder of Markdown notes from a tree of roff manual pages. make_docs_vault sorts the
 * page files, picks them at even spacing, and hands each text from read_page to page_markdown,
 * which walks it once, line by line. Request lines are split by request_args and become headings,
 * emphasis, lists or code fences; other lines pass through plain_text, which resolves escapes. The
 * front matter is assembled after that walk because it needs the description and headings found on
 * the way. Link targets and note file names both take the form name.section, and must stay alike
 * for links to resolve.
 */
#include "docs_vault.hpp"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::bench {

namespace fs = std::filesystem;

namespace {

// The whole page, compressed or not.
std::optional<std::string> read_page(const fs::path& file) {
  // zlib hands over a file without a gzip header unchanged, so one path serves ".gz" and plain
  // pages.
  gzFile in = gzopen(file.c_str(), "rb");
  if (!in) return std::nullopt;
  std::string text;
  char buffer[1 << 15];
  // gzread gives 0 at the end and a negative number on an error; both stop the loop, and the text
  // read so far is returned.
  for (int got; (got = gzread(in, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  gzclose(in);
  return text;
}

// The roff escapes a page's text uses, as plain text; font changes and sizes are dropped.
std::string plain_text(std::string_view line) {
  static const std::pair<std::string_view, std::string_view> kNamed[] = {
      {"em", "\u2014"}, {"en", "\u2013"}, {"aq", "'"},      {"dq", "\""},     {"bu", "\u2022"},
      {"co", "\u00a9"}, {"rg", "\u00ae"}, {"lq", "\u201c"}, {"rq", "\u201d"}, {"mi", "-"},
      {"ti", "~"},      {"ha", "^"},      {"ga", "`"},      {"bv", "|"},      {"pl", "+"}};
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    // A backslash that ends the line has nothing to escape and is kept as text.
    if (c != '\\' || i + 1 >= line.size()) {
      out += c;
      continue;
    }
    // From here i stands on the escape letter and the loop's own ++i steps past it, so the
    // branches add just the characters after the letter. For \f[B] the bracket closes at 2 in rest
    // and i grows by 3. A cut-off escape may push i past the end, which the loop condition
    // handles.
    char e = line[++i];
    std::string_view rest = line.substr(i + 1);
    if (e == 'f') {  // \fB, \f(CW, \f[B]
      if (rest.starts_with('('))
        i += 3;
      else if (rest.starts_with('['))
        i += rest.find(']') == std::string_view::npos ? rest.size() : rest.find(']') + 1;
      else
        i += 1;
    } else if (e == '(' || e == '*') {  // \(em, \*(lq, \*R
      std::string_view name = rest;
      if (e == '*' && name.starts_with('(')) {
        name = name.substr(1, 2);
        i += 3;
      } else if (e == '*') {
        name = name.substr(0, 1);
        i += 1;
      } else {
        name = name.substr(0, 2);
        i += 2;
      }
      // A name missing from the table prints nothing; so does a one-letter string such as \*R,
      // since the keys have two letters.
      for (const auto& [key, text] : kNamed)
        if (key == name) out += text;
    } else if (e == 's') {  // \s+1, \s-1, \s0
      i += 1;
      if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
    } else if (e == '-' || e == 'e' || e == '\\') {
      out += e == '-' ? '-' : '\\';
    } else if (e == ' ' || e == '~' || e == '0') {
      out += ' ';
    } else if (e == '"') {
      break;  // a comment to the end of the line
    }
    // \&, \%, \c, \|, \^, \, and \/ print nothing.
  }
  return out;
}

// The arguments of a request line (".B one "two words""), quotes removed.
std::vector<std::string> request_args(std::string_view rest) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && rest[i] == ' ') ++i;
    if (i >= rest.size()) break;
    std::string arg;
    if (rest[i] == '"') {
      for (++i; i < rest.size() && rest[i] != '"'; ++i) arg += rest[i];
      // Steps over the closing quote. Without one the argument runs to the end of the line and
      // this step ends the outer loop too.
      ++i;
    } else {
      for (; i < rest.size() && rest[i] != ' '; ++i) arg += rest[i];
    }
    // Escapes are resolved after splitting, so a quote written as \(dq lands in the text and does
    // not delimit an argument.
    args.push_back(plain_text(arg));
  }
  return args;
}

std::string joined(const std::vector<std::string>& args, std::string_view between) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += between;
    out += args[i];
  }
  return out;
}

std::string yaml_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

// A page's name and section from its file name: "ls.1.gz" gives ls and 1.
std::pair<std::string, std::string> page_name(const fs::path& file) {
  std::string name = file.filename().string();
  if (name.ends_with(".gz")) name.resize(name.size() - 3);
  // The last dot splits, so "a.conf.5.gz" gives a.conf and 5.
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {name, ""};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// Cross-references of running text ("see ls(1)") become wiki links to the pages' notes.
std::string with_links(const std::string& text) {
  // "ls(1)" becomes [[ls.1|ls(1)]]: the target is the note's file name without ".md", the label
  // the text as it stood. Whether such a note was made is not checked.
  static const std::regex kReference(R"(([A-Za-z_][A-Za-z0-9_.:+-]*)\(([1-8][a-z]*)\))");
  return std::regex_replace(text, kReference, "[[$1.$2|$1($2)]]");
}

// Markdown of one page. Unknown requests are dropped; text outside no-fill blocks keeps its
// lines.
std::string page_markdown(const std::string& roff, const fs::path& source) {
  auto [name, section] = page_name(source);
  std::string body;
  std::string description;
  std::vector<std::string> headings;
  bool in_name = false, code = false, term_next = false;
  std::size_t start = 0;
  while (start < roff.size()) {
    std::size_t end = roff.find('\n', start);
    if (end == std::string::npos) end = roff.size();
    std::string_view line(roff.data() + start, end - start);
    start = end + 1;
    if (line.starts_with(".\\\"") || line.starts_with("'\\\"") || line == ".") continue;
    if (line.starts_with('.') || line.starts_with('\'')) {
      std::string_view request = line.substr(1);
      std::size_t space = request.find(' ');
      std::string_view macro = request.substr(0, space);
      std::vector<std::string> args =
          request_args(space == std::string_view::npos ? "" : request.substr(space + 1));
      if (macro == "SH" || macro == "SS") {
        // A heading also ends a no-fill block; an open fence would otherwise swallow the heading
        // and what follows.
        if (code) body += "```\n";
        code = false;
        std::string title = joined(args, " ");
        in_name = macro == "SH" && title == "NAME";
        headings.push_back(title);
        body += (macro == "SH" ? "\n## " : "\n### ") + title + "\n\n";
      } else if (macro == "PP" || macro == "LP" || macro == "P" || macro == "sp") {
        if (!code) body += "\n";
      } else if (macro == "TP") {
        term_next = true;
      } else if (macro == "IP") {
        // No newline is added, so the next text line continues the item.
        body += "\n- " + (args.empty() ? std::string() : args[0] + " ");
      } else if (macro == "B" || macro == "I") {
        std::string mark = macro == "B" ? "**" : "*";
        body += args.empty() ? "" : mark + joined(args, " ") + mark + "\n";
      } else if (macro.size() == 2 &&
                 std::string_view("BIR").find(macro[0]) != std::string_view::npos &&
                 std::string_view("BIR").find(macro[1]) != std::string_view::npos) {
        body += with_links(joined(args, "")) + "\n";  // .BR ls (1) and the like
      } else if (macro == "nf" || macro == "EX") {
        // The flag guards against a second fence when a block is opened twice.
        if (!code) body += "\n```\n";
        code = true;
      } else if (macro == "fi" || macro == "EE") {
        if (code) body += "```\n\n";
        code = false;
      }
      continue;
    }
    std::string text = plain_text(line);
    if (code) {
      body += text + "\n";
      continue;
    }
    // The first non-empty text line under NAME: "ls \- list files" has become "ls - list files" by
    // now and gives "list files". Without a dash the whole line is taken.
    if (in_name && description.empty()) {
      std::size_t dash = text.find(" - ");
      description = dash == std::string::npos ? text : text.substr(dash + 3);
    }
    // A line that Markdown would read as a heading or a list stays text.
    if (text.starts_with('#') || text.starts_with("- ") || text.starts_with("* "))
      text.insert(0, "\\");
    if (term_next) {
      body += "\n- **" + text + "**: ";
      term_next = false;
    } else {
      body += with_links(text) + "\n";
    }
  }
  if (code) body += "```\n";

  std::string note = "---\n";
  note += "title: " + yaml_quoted(name) + "\n";
  note += "section: " + (section.empty() ? std::string("0") : yaml_quoted(section)) + "\n";
  note += "description: " + yaml_quoted(description) + "\n";
  note += "source: " + yaml_quoted(source.string()) + "\n";
  // Only the first character counts, so section 3p is tagged man/section-3.
  note += "tags:\n  - man/section-" + section.substr(0, 1) + "\n";
  if (std::find(headings.begin(), headings.end(), "OPTIONS") != headings.end())
    note += "  - man/options\n";
  if (std::find(headings.begin(), headings.end(), "EXAMPLES") != headings.end() ||
      std::find(headings.begin(), headings.end(), "EXAMPLE") != headings.end())
    note += "  - man/examples\n";
  note += "aliases: [" + yaml_quoted(name + "(" + section + ")") + "]\n";
  note += "---\n";
  note += "# " + name + "(" + section + ")\n\n" + description + "\n" + body;
  return note;
}

}  // namespace

DocsVaultStats make_docs_vault(const fs::path& root, std::size_t pages, const fs::path& man_dir) {
  std::error_code ec;
  // An error in removing is ignored, while a failure to create the folder throws.
  fs::remove_all(root, ec);
  fs::create_directories(root);
  std::vector<fs::path> files;
  for (char s = '1'; s <= '8'; ++s) {
    fs::path dir = man_dir / (std::string("man") + s);
    // With ec, a section folder that cannot be opened gives an empty range and is skipped.
    // is_regular_file follows links, hence the separate symlink test.
    for (const auto& entry : fs::directory_iterator(dir, ec))
      if (entry.is_regular_file() && !entry.is_symlink()) files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting makes the choice of pages repeatable.
  std::sort(files.begin(), files.end());
  DocsVaultStats stats;
  std::vector<bool> used(files.size());
  // With 3000 files and 1000 pages, k = 1 starts at index 3. The search only moves forward, so a k
  // that finds nothing up to the end adds no note.
  for (std::size_t k = 0; k < pages && !files.empty(); ++k) {
    // The k-th of `pages` evenly spaced places; a page that only names another is passed over.
    for (std::size_t i = k * files.size() / pages; i < files.size(); ++i) {
      if (used[i]) continue;
      // Marked before the page is read, so a rejected page is not read again for a later k.
      used[i] = true;
      auto roff = read_page(files[i]);
      if (!roff || roff->starts_with(".so ") || roff->size() < 200) continue;
      auto [name, section] = page_name(files[i]);
      std::string note = page_markdown(*roff, files[i]);
      fs::path folder = root / ("man" + section.substr(0, 1));
      fs::create_directories(folder);
      // The temporary stream is flushed and closed at the end of this statement.
      std::ofstream(folder / (name + "." + section + ".md"), std::ios::binary) << note;
      ++stats.notes;
      stats.bytes += note.size();
      break;
    }
  }
  return stats;
}

}  // namespace korvel::bench
