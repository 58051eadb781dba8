/*
 * Converts between path text and paths under a vault root, and picks names for new files.
 * safe_join goes from text to path and refuses text that is absolute or climbs upward;
 * vault_rel_path goes back by comparing path components. Both work on the spelling alone, while
 * unique_path asks the disk through exists_entry. Failures carry the offending path in the form
 * quoted_literal gives it, so odd characters stay visible in the message. The functions share no
 * state.
 */
#include "vault/paths.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

#include "util/text.hpp"
#include "util/trim.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool needs_unicode_escape(UChar32 c) {
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
      return true;
    case U_SPACE_SEPARATOR:
      return c != ' ';
    default:
      return false;
  }
}

}  // namespace

std::string quoted_literal(std::string_view text) {
  std::string valid = to_valid_utf8(text);
  std::string out = "\"";
  const auto* s = reinterpret_cast<const uint8_t*>(valid.data());
  int32_t length = static_cast<int32_t>(valid.size());
  int32_t i = 0;
  while (i < length) {
    int32_t start = i;
    UChar32 c;
    // Moves i past one whole character, so the bytes from start to i are that character and can be
    // copied unchanged in the default case.
    U8_NEXT(s, i, length, c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (needs_unicode_escape(c))
          out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
        else
          out.append(valid, static_cast<size_t>(start), static_cast<size_t>(i - start));
    }
  }
  out += '"';
  return out;
}

std::string invalid_path_error(std::string_view rel) {
  return "非法路径：" + quoted_literal(rel);
}

Result<fs::path> safe_join(const fs::path& root, std::string_view rel) {
  // Absolute by the Windows rules: two leading separators (UNC, verbatim and device paths), a
  // drive with or without a root, or a root at the start.
  if (!rel.empty() && is_separator(rel[0])) return fail(invalid_path_error(rel));
  // Needs no separator after the colon, so "C:notes" is refused like "C:\notes".
  if (rel.size() >= 2 && is_ascii_letter(rel[0]) && rel[1] == ':')
    return fail(invalid_path_error(rel));

  std::vector<std::string_view> parts;
  size_t pos = 0;
  // The bound is inclusive so that the pass at the very end still runs; it yields an empty part,
  // which is dropped. "a//./b\c/" gives a, b, c.
  while (pos <= rel.size()) {
    size_t end = pos;
    while (end < rel.size() && !is_separator(rel[end])) ++end;
    std::string_view part = rel.substr(pos, end - pos);
    // Refused even where the result would stay inside the root, as in "a/../b"; a name such as
    // "..a" passes.
    if (part == "..") return fail(invalid_path_error(rel));
    if (!part.empty() && part != ".") parts.push_back(part);
    pos = end + 1;
  }
  // With no parts left, for "" or ".", the answer is the root itself.
  fs::path joined = root;
  for (auto part : parts) joined /= fs::path(std::string(part));
  return joined;
}

std::string vault_rel_path(const fs::path& root, const fs::path& path) {
  auto r = root.begin(), re = root.end();
  auto p = path.begin(), pe = path.end();
  // Trailing empty component of "dir/" counts as nothing.
  auto last_root = root.empty() ? re : std::prev(re);
  if (last_root != re && last_root->empty()) re = last_root;
  // Whole components are compared, so "/vault2/a" does not count as inside "/vault": the walk
  // stops with a root component left over and the full path is returned. The root itself gives "".
  while (r != re && p != pe && *r == *p) {
    ++r;
    ++p;
  }
  std::string rel;
  if (r != re) {
    rel = path.string();
  } else {
    for (; p != pe; ++p) {
      if (p->empty()) continue;
      if (!rel.empty()) rel += '/';
      rel += p->string();
    }
  }
  rel = to_valid_utf8(rel);
  // Applies to paths outside the root too. A backslash that belongs to a name becomes "/" as well,
  // which is the case join_shown_path looks for.
  for (char& c : rel)
    if (c == '\\') c = '/';
  return rel;
}

namespace {

// Asks about the entry itself without following links, so a link with a missing target still
// occupies its name.
bool exists_entry(const fs::path& path) {
  std::error_code ec;
  (void)fs::symlink_status(path, ec);
  return !ec;
}

}  // namespace

Result<fs::path> unique_path(const fs::path& path) {
  if (!exists_entry(path)) return path;
  std::string name = to_valid_utf8(path.filename().string());
  std::string stem = name, suffix;
  // Splits at the last dot: "a.tar.gz" becomes "a.tar 2.gz". A dot at the start opens no suffix,
  // so ".env" becomes ".env 2".
  if (auto dot = name.rfind('.'); dot != std::string::npos && dot != 0) {
    stem = name.substr(0, dot);
    suffix = name.substr(dot);
  }
  fs::path parent = path.parent_path();
  for (int n = 2; n <= 999; ++n) {
    fs::path candidate = parent / fmt::format("{} {}{}", stem, n, suffix);
    if (!exists_entry(candidate)) return candidate;
  }
  return fail("没有可用的名称：" + quoted_literal(path.string()));
}

std::string sanitize_file_name(std::string_view name) {
  std::string replaced;
  replaced.reserve(name.size());
  for (char c : name) {
    switch (c) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|':
        replaced += '-';
        break;
      default:
        replaced += c;
    }
  }
  // Spaces go first so that dots behind them are reached: "a.. " ends as "a". A name of dots alone
  // ends empty and takes the fallback name.
  std::string trimmed = trim_unicode_space(replaced);
  while (!trimmed.empty() && trimmed.back() == '.') trimmed.pop_back();
  if (trimmed.empty()) return "未命名";
  return trimmed;
}

std::string_view file_kind(std::string_view name) {
  std::string lower = to_lower_full(name);
  if (ends_with(lower, ".md") || ends_with(lower, ".markdown")) return "md";
  if (ends_with(lower, ".canvas")) return "canvas";
  if (ends_with(lower, ".graph")) return "graph";
  for (std::string_view ext :
       {".png", ".jpg", ".jpeg", ".gif", ".webp", ".svg", ".bmp", ".ico", ".avif"}) {
    if (ends_with(lower, ext)) return "image";
  }
  return "other";
}

}  // namespace korvel
