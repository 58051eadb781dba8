#include "index/parser.hpp"

#include <fcntl.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

#include "index/front_matter.hpp"
#include "index/unicode_ws.hpp"
#include "util/file_io.hpp"
#include "util/text.hpp"
#include "util/unique_fd.hpp"

namespace korvel {

namespace {

// RE2's \w and \s are ASCII only; these spell out the Unicode classes the patterns mean.
#define KV_WORD                                                                                 \
  "\\p{L}\\p{Nl}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}\\x{24B6}-\\x{24E9}\\x{1F130}-\\x{1F149}" \
  "\\x{1F150}-\\x{1F169}\\x{1F170}-\\x{1F189}"
#define KV_SPACE "\\p{Z}\\t\\n\\x0B\\f\\r\\x{85}"

struct Patterns {
  RE2 wiki_link{"(!?)\\[\\[([^\\[\\]]+?)\\]\\]", options()};
  RE2 heading{"(?m)^ {0,3}(#{1,6})[ \\t]+([^" KV_SPACE "].*?)[ \\t]*$", options()};
  RE2 block_id{"\\^([A-Za-z0-9-]+)[" KV_SPACE "]*$", options()};
  RE2 code_span{"`+[^`\\n]*`+", options()};
  RE2 markdown_link{"!?\\[[^\\]\\[]*\\]\\([^)\\n]*\\)", options()};
  RE2 inline_tag{"(?m)(^|[^" KV_WORD "&\\\\])#([\\p{L}\\p{N}_][\\p{L}\\p{N}_/-]*)", options()};

  static RE2::Options options() {
    RE2::Options o;
    o.set_log_errors(false);
    // The Unicode classes make large automata; a bigger budget keeps searches on the DFA.
    o.set_max_mem(64 << 20);
    return o;
  }
};

// Compiled once per thread. One set shared by all would do (RE2 objects allow concurrent
// searches), but each search takes a read lock of its pattern: on a shared set every core that
// parses writes to the same lock words, which then travel between the cores at every match.
const Patterns& patterns() {
  thread_local const Patterns compiled;
  return compiled;
}

using Piece = re2::StringPiece;

// Line feeds in [p, end), eight bytes at a time: a byte of t = word ^ "\n\n..." is zero exactly
// where the word holds a line feed, and the high bit of each byte of `zero` below is set exactly
// for the zero bytes of t (no carry crosses a byte). The machines this is built for need not
// have a population count instruction.
std::uint64_t count_line_feeds(const char* p, const char* end) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr std::uint64_t kFeeds = 0x0A0A0A0A0A0A0A0Aull;
  std::uint64_t n = 0;
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    const std::uint64_t t = word ^ kFeeds;
    const std::uint64_t zero = ~(((t & kLow7) + kLow7) | t | kLow7);
    // One bit a byte at most: the multiplication adds the bytes up in the top one.
    n += ((zero >> 7) * 0x0101010101010101ull) >> 56;
  }
  for (; p < end; ++p) n += *p == '\n';
  return n;
}

// Counts line feeds incrementally for increasing offsets.
class LineCounter {
 public:
  LineCounter(std::string_view text, std::uint64_t offset) : text_(text), line_(offset) {}
  std::uint64_t at(std::size_t pos) {
    if (pos > pos_) {
      line_ += count_line_feeds(text_.data() + pos_, text_.data() + pos);
      pos_ = pos;
    }
    return line_;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint64_t line_;
};

std::string_view view(const Piece& p) {
  return std::string_view(p.data(), p.size());
}

// Every pattern can only start at a few literal bytes; the searches below find those bytes with
// memchr-speed scans and let the compiled pattern decide, anchored, at each candidate. The result
// is the same leftmost-first, non-overlapping sequence of matches that a plain scan gives.
bool match_anchored(const RE2& re, std::string_view text, std::size_t start, Piece* m, int n) {
  Piece whole(text.data(), text.size());
  return re.Match(whole, start, text.size(), RE2::ANCHOR_START, m, n);
}

// Wiki links start at "[[" or at a "!" right before it; one exists at the "!" exactly when one
// exists at the "[[".
bool next_wiki_link(std::string_view text, std::size_t pos, Piece* m, int n) {
  const RE2& re = patterns().wiki_link;
  for (std::size_t p = text.find("[[", pos); p != std::string_view::npos;
       p = text.find("[[", p + 1)) {
    std::size_t start = p > pos && text[p - 1] == '!' ? p - 1 : p;
    if (match_anchored(re, text, start, m, n)) return true;
  }
  return false;
}

bool next_code_span(std::string_view text, std::size_t pos, Piece* m) {
  const RE2& re = patterns().code_span;
  for (std::size_t p = text.find('`', pos); p != std::string_view::npos; p = text.find('`', p + 1))
    if (match_anchored(re, text, p, m, 1)) return true;
  return false;
}

bool next_markdown_link(std::string_view text, std::size_t pos, Piece* m) {
  const RE2& re = patterns().markdown_link;
  for (std::size_t p = text.find('[', pos); p != std::string_view::npos;
       p = text.find('[', p + 1)) {
    std::size_t start = p > pos && text[p - 1] == '!' ? p - 1 : p;
    if (match_anchored(re, text, start, m, 1)) return true;
  }
  return false;
}

bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// What the inline tag pattern gives at `start` when every byte that decides it is ASCII, as
// it is around almost every "#": 1 with the match in m[0] and the tag in m[2], 0 for no match,
// -1 when a byte outside ASCII decides and the compiled pattern must look. In ASCII the
// pattern's classes are plain: a tag's characters are letters, digits and "_" (then "/" and
// "-" too), and the character before the "#" may be anything but those, "&" and a backslash.
int ascii_inline_tag_at(std::string_view text, std::size_t start, Piece* m) {
  const std::size_t n = text.size();
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // The tag after the "#" at `hash`, up to its last tag character.
  auto tag_after = [&](std::size_t hash) {
    std::size_t i = hash + 1;
    if (i >= n) return 0;
    if (byte(i) >= 0x80) return -1;
    if (!is_ascii_alnum(byte(i)) && byte(i) != '_') return 0;
    while (i < n && (is_ascii_alnum(byte(i)) || byte(i) == '_' || byte(i) == '/' || byte(i) == '-'))
      ++i;
    if (i < n && byte(i) >= 0x80) return -1;
    m[0] = Piece(text.data() + start, i - start);
    m[2] = Piece(text.data() + hash + 1, i - hash - 1);
    return 1;
  };
  // First alternative: the "#" itself at a line's start.
  if (text[start] == '#' && (start == 0 || text[start - 1] == '\n')) {
    if (int found = tag_after(start); found != 0) return found;
  }
  // Second: one character before the "#".
  const unsigned char before = byte(start);
  if (before >= 0x80) return -1;
  if (is_ascii_alnum(before) || before == '_' || before == '&' || before == '\\') return 0;
  if (start + 1 >= n || text[start + 1] != '#') return 0;
  return tag_after(start + 1);
}

// An inline tag match starts at the character before a "#" (or at the "#" itself at a line start
// when that character belongs to the previous match).
bool next_inline_tag(std::string_view text, std::size_t pos, Piece* m, int n) {
  const RE2& re = patterns().inline_tag;
  for (std::size_t p = text.find('#', pos); p != std::string_view::npos;
       p = text.find('#', p + 1)) {
    std::size_t start = p;
    if (p > pos) {
      start = p - 1;
      while (start > pos && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    }
    int found = ascii_inline_tag_at(text, start, m);
    if (found == 1) return true;
    if (found < 0 && match_anchored(re, text, start, m, n)) return true;
  }
  return false;
}

// What the heading pattern gives for the line [line_start, end) whose "#"s begin at `hash`, when
// the character after the "#"s and their spaces is ASCII: 1 with the match in m[0] (the line),
// the "#"s in m[1] and the text in m[2] (to the line's end: its trailing white space is trimmed
// by the caller), 0 for no heading, -1 when that character is outside ASCII and the compiled
// pattern must tell whether it is white space.
int ascii_heading_at(std::string_view text, std::size_t line_start, std::size_t hash,
                     std::size_t end, Piece* m) {
  std::size_t i = hash;
  while (i < end && text[i] == '#') ++i;
  const std::size_t level = i - hash;
  if (level > 6 || i >= end || (text[i] != ' ' && text[i] != '\t')) return 0;
  while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i >= end) return 0;
  const unsigned char first = static_cast<unsigned char>(text[i]);
  if (first >= 0x80) return -1;
  if (first == '\n' || first == '\v' || first == '\f' || first == '\r') return 0;
  m[0] = Piece(text.data() + line_start, end - line_start);
  m[1] = Piece(text.data() + hash, level);
  m[2] = Piece(text.data() + i, end - i);
  return 1;
}

// Headings lie within one line that begins with at most three spaces and a "#".
bool next_heading(std::string_view text, std::size_t pos, Piece* m, int n) {
  const RE2& re = patterns().heading;
  std::size_t p = text.find('#', pos);
  while (p != std::string_view::npos) {
    std::size_t line_start = p;
    while (line_start > pos && text[line_start - 1] == ' ' && p - line_start < 4) --line_start;
    bool at_line_start = line_start == 0 || text[line_start - 1] == '\n';
    std::size_t lf = text.find('\n', p);
    if (at_line_start && p - line_start <= 3) {
      std::size_t end = lf == std::string_view::npos ? text.size() : lf;
      int found = ascii_heading_at(text, line_start, p, end, m);
      if (found == 1) return true;
      Piece whole(text.data(), text.size());
      if (found < 0 && re.Match(whole, line_start, end, RE2::ANCHOR_START, m, n)) return true;
    }
    if (lf == std::string_view::npos) return false;
    p = text.find('#', lf + 1);
  }
  return false;
}

// Records are gathered in a vector kept by the thread and then moved into one of their exact
// number: a record list grown one push at a time reallocates several times and keeps up to half
// its room unused, for as long as the vault is open.
template <class T>
std::vector<T>& scratch() {
  thread_local std::vector<T> items;
  items.clear();
  return items;
}

template <class T>
void take_exact(std::vector<T>& items, std::vector<T>& into) {
  into.reserve(into.size() + items.size());
  std::move(items.begin(), items.end(), std::back_inserter(into));
  items.clear();
  // A rare note of very many records should not pin their room for the rest of the thread's life.
  if (items.capacity() > 4096) std::vector<T>().swap(items);
}

void collect_links(std::string_view body, std::uint64_t offset, NoteIndex& note) {
  std::vector<NoteLink>& links = scratch<NoteLink>();
  Piece m[3];
  LineCounter lines(body, offset);
  std::size_t pos = 0;
  while (pos < body.size() && next_wiki_link(body, pos, m, 3)) {
    std::size_t start = static_cast<std::size_t>(m[0].data() - body.data());
    std::string_view inner = trim_ws(view(m[2]));
    std::string_view rest = inner;
    std::optional<std::string_view> alias, subpath;
    if (std::size_t bar = inner.find('|'); bar != std::string_view::npos) {
      rest = trim_ws(inner.substr(0, bar));
      alias = trim_ws(inner.substr(bar + 1));
    }
    std::string_view target = rest;
    if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
      target = trim_ws(rest.substr(0, hash));
      std::string_view sub = rest.substr(hash + 1);
      if (!sub.empty()) subpath = sub;
    }
    NoteLink& link = links.emplace_back();
    link.embed = m[1].size() == 1;
    link.line = lines.at(start);
    (void)link.set_texts(view(m[0]), target, subpath, alias);
    pos = start + m[0].size();
  }
  take_exact(links, note.links);
}

void collect_headings(std::string_view body, std::uint64_t offset, NoteIndex& note) {
  std::vector<Heading>& headings = scratch<Heading>();
  Piece m[3];
  LineCounter lines(body, offset);
  std::size_t pos = 0;
  while (pos < body.size() && next_heading(body, pos, m, 3)) {
    std::size_t start = static_cast<std::size_t>(m[0].data() - body.data());
    Heading h;
    h.level = static_cast<std::uint8_t>(m[1].size());
    h.text.assign(trim_ws(view(m[2])));
    h.line = lines.at(start);
    headings.push_back(std::move(h));
    pos = start + m[0].size();
  }
  take_exact(headings, note.headings);
}

// Only lines that hold a "^" can end in a block id: each is searched once, alone (a carriage
// return before its line feed is not part of it).
void collect_block_ids(std::string_view body, std::uint64_t offset, NoteIndex& note) {
  const RE2& re = patterns().block_id;
  std::vector<BlockId>& ids = scratch<BlockId>();
  LineCounter lines(body, offset);
  std::size_t caret = body.find('^');
  Piece m[2];
  while (caret != std::string_view::npos) {
    std::size_t begin = body.rfind('\n', caret);
    begin = begin == std::string_view::npos ? 0 : begin + 1;
    std::size_t end = body.find('\n', caret);
    std::size_t next = end == std::string_view::npos ? body.size() : end + 1;
    if (end == std::string_view::npos) {
      end = body.size();
    } else if (end > begin && body[end - 1] == '\r') {
      --end;
    }
    std::string_view line = body.substr(begin, end - begin);
    Piece text(line.data(), line.size());
    if (re.Match(text, 0, line.size(), RE2::UNANCHORED, m, 2))
      ids.push_back({std::string(view(m[1])), lines.at(begin)});
    caret = next < body.size() ? body.find('^', next) : std::string_view::npos;
  }
  take_exact(ids, note.block_ids);
}

// The body as the tag search sees it: fenced code blanked line by line, lines joined with line
// feeds (a carriage return before a line feed dropped).
void tag_text(std::string_view body, std::string& out) {
  out.clear();
  out.reserve(body.size());
  bool open = false;
  char marker = 0;
  std::size_t pos = 0;
  bool first = true;
  while (pos < body.size()) {
    std::size_t lf = body.find('\n', pos);
    std::size_t end = lf == std::string_view::npos ? body.size() : lf;
    std::size_t line_end = end;
    if (lf != std::string_view::npos && end > pos && body[end - 1] == '\r') --line_end;
    std::string_view line = body.substr(pos, line_end - pos);
    pos = lf == std::string_view::npos ? body.size() : lf + 1;
    if (!first) out += '\n';
    first = false;
    std::string_view start = line.substr(leading_ws_bytes(line));
    if (start.size() >= 3 && (start.starts_with("```") || start.starts_with("~~~"))) {
      if (!open) {
        open = true;
        marker = start[0];
      } else if (start[0] == marker) {
        open = false;
      }
      continue;
    }
    if (!open) out.append(line);
  }
}

template <class Next>
void mask(std::string& text, Next next) {
  Piece m;
  std::size_t pos = 0;
  while (pos < text.size() && next(std::string_view(text), pos, &m)) {
    std::size_t start = static_cast<std::size_t>(m.data() - text.data());
    std::memset(text.data() + start, ' ', m.size());
    pos = start + m.size();
  }
}

bool only_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> collect_inline_tags(std::string_view body) {
  std::vector<std::string> tags;
  if (body.find('#') == std::string_view::npos) return tags;
  // The tag text is as long as the note's body: one buffer per thread, kept between notes.
  thread_local std::string text;
  tag_text(body, text);
  mask(text, next_code_span);
  mask(text,
       [](std::string_view t, std::size_t pos, Piece* m) { return next_wiki_link(t, pos, m, 1); });
  if (text.find("](") != std::string::npos) mask(text, next_markdown_link);
  Piece m[3];
  std::size_t pos = 0;
  while (pos < text.size() && next_inline_tag(text, pos, m, 3)) {
    pos = static_cast<std::size_t>(m[0].data() - text.data()) + m[0].size();
    std::string_view tag = view(m[2]);
    while (!tag.empty() && tag.back() == '/') tag.remove_suffix(1);
    if (tag.empty() || only_digits(tag)) continue;
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.emplace_back(tag);
  }
  if (text.capacity() > (1u << 20)) std::string().swap(text);
  return tags;
}

// Most notes are mostly ASCII: runs of ASCII are skipped eight bytes at a time, also between the
// non-ASCII characters of a note that has some (a tag or a title in another script).
bool valid_utf8_fast(std::string_view bytes) {
  std::size_t i = 0;
  auto skip_ascii = [&] {
    for (; i + 8 <= bytes.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if (word & 0x8080808080808080ull) break;
    }
  };
  skip_ascii();
  // Well-formed sequences as Unicode's table of them allows (no overlong forms, surrogates or
  // values above U+10FFFF).
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return k < n && s[k] >= lo && s[k] <= hi;
  };
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      skip_ascii();
    } else if (c >= 0xC2 && c <= 0xDF) {
      if (!cont(i + 1)) return false;
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
      if (!cont(i + 1, lo, hi) || !cont(i + 2)) return false;
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
      if (!cont(i + 1, lo, hi) || !cont(i + 2) || !cont(i + 3)) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

struct Split {
  std::string_view yaml;
  std::string_view body;
  std::uint64_t offset = 0;
  bool has_front_matter = false;
};

Split split_front_matter(std::string_view text) {
  Split s{{}, text, 0, false};
  std::size_t first;
  if (text.starts_with("---\n"))
    first = 4;
  else if (text.starts_with("---\r\n"))
    first = 5;
  else
    return s;
  std::size_t pos = first;
  while (pos <= text.size()) {
    std::size_t lf = text.find('\n', pos);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view part = text.substr(pos, end - pos);
    while (!part.empty() && (part.back() == '\r' || part.back() == '\n')) part.remove_suffix(1);
    if (part == "---" || part == "...") {
      s.yaml = text.substr(first, pos - first);
      s.body = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
      s.offset = count_line_feeds(s.yaml.data(), s.yaml.data() + s.yaml.size()) + 2;
      s.has_front_matter = true;
      return s;
    }
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return s;
}

}  // namespace

std::string_view file_stem(std::string_view rel) {
  std::size_t sep = rel.find_last_of("/\\");
  std::string_view name = sep == std::string_view::npos ? rel : rel.substr(sep + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::uint64_t whole_seconds(std::int64_t tv_sec) {
  return tv_sec < 0 ? 0 : static_cast<std::uint64_t>(tv_sec);
}

NoteIndex parse_note_content(std::string_view rel, std::string_view bytes, std::uint64_t mtime,
                             std::uint64_t size) {
  NoteIndex note;
  note.path.assign(rel);
  note.title.assign(file_stem(rel));
  note.mtime = mtime;
  note.size = size;
  if (size > kMaxParsedNoteBytes) return note;

  std::string decoded;
  std::string_view text = bytes;
  if (!valid_utf8_fast(bytes)) {
    decoded = to_valid_utf8(bytes);
    text = decoded;
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

  Split split = split_front_matter(text);
  std::vector<std::string> fm_tags;
  if (split.has_front_matter) {
    FrontMatterValues values = read_front_matter(split.yaml);
    note.aliases = std::move(values.aliases);
    fm_tags = std::move(values.tags);
  }
  collect_links(split.body, split.offset, note);
  collect_headings(split.body, split.offset, note);
  collect_block_ids(split.body, split.offset, note);
  std::vector<std::string> inline_tags = collect_inline_tags(split.body);
  // The front matter's tags, then each inline tag they do not hold, in a list of its own size.
  auto in_front = [&](const std::string& tag) {
    return std::find(fm_tags.begin(), fm_tags.end(), tag) != fm_tags.end();
  };
  std::size_t count = fm_tags.size();
  for (const auto& tag : inline_tags) count += !in_front(tag);
  const std::size_t front = fm_tags.size();
  if (count == front && fm_tags.capacity() == count) {
    note.tags = std::move(fm_tags);
  } else {
    note.tags.reserve(count);
    std::move(fm_tags.begin(), fm_tags.end(), std::back_inserter(note.tags));
    for (auto& tag : inline_tags) {
      auto first = note.tags.begin(), last = first + static_cast<std::ptrdiff_t>(front);
      if (std::find(first, last, tag) == last) note.tags.push_back(std::move(tag));
    }
  }
  if (note.aliases.capacity() > note.aliases.size()) note.aliases.shrink_to_fit();
  return note;
}

namespace {

std::optional<NoteIndex> parse_open_file(UniqueFd fd, std::string_view rel) {
  struct stat st {};
  // Only regular files are read: a folder cannot be, and a pipe or device named *.md would
  // block the reader or never end.
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t mtime = whole_seconds(st.st_mtim.tv_sec);
  // One read buffer per thread, kept between notes: no allocation per file.
  thread_local std::string buffer;
  std::size_t got = 0;
  if (size <= kMaxParsedNoteBytes) {
    // One byte more than the size tells a file that grew since fstat.
    if (buffer.size() < size + 1) buffer.resize(static_cast<std::size_t>(size) + 1);
    // A regular file reads short only at its end: asked for one byte more than its size, it
    // answers its size when unchanged, with no second call to find the end. Anything else (it
    // grew or shrank since fstat) is read on to the end.
    ssize_t first = 0;
    do {
      first = ::read(fd.get(), buffer.data(), static_cast<std::size_t>(size) + 1);
    } while (first < 0 && errno == EINTR);
    if (first < 0) return std::nullopt;
    got = static_cast<std::size_t>(first);
    if (got != size) {
      auto rest = io::read_to_end(fd.get(), buffer, io::kNoLimit, got);
      if (!rest) return std::nullopt;
      got += *rest;
    }
  }
  fd.reset();
  NoteIndex note = parse_note_content(rel, std::string_view(buffer.data(), got), mtime, size);
  // A rare huge note should not pin its buffer for the rest of the thread's life.
  if (buffer.size() > (1u << 20)) std::string().swap(buffer);
  return note;
}

}  // namespace

std::optional<NoteIndex> parse_note(const std::filesystem::path& root, std::string_view rel) {
  std::filesystem::path file = root / std::filesystem::path(std::string(rel));
  return parse_open_file(UniqueFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)), rel);
}

std::optional<NoteIndex> parse_note_at(int dir_fd, const char* name, std::string_view rel) {
  return parse_open_file(UniqueFd(::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK)), rel);
}

}  // namespace korvel
