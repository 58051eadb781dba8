#include "index/front_matter_syntax.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include "index/front_matter_value.hpp"
#include "util/text.hpp"

namespace korvel::front_matter {

namespace {

// Deeper flow nesting than this is refused (each level is a frame of the recursion).
constexpr int kMaxFlowDepth = 100;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
bool is_flow_indicator(char c) {
  return c == ',' || c == '[' || c == ']' || c == '{' || c == '}';
}

// A string as a double-quoted scalar on one line.
void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

// The escapes of a double-quoted scalar that stand for one fixed text.
constexpr std::pair<char, std::string_view> kEscapes[] = {
    {'0', {"\0", 1}},  {'a', "\a"},           {'b', "\b"},          {'t', "\t"},  {'\t', "\t"},
    {'n', "\n"},       {'v', "\v"},           {'f', "\f"},          {'r', "\r"},  {'e', "\x1B"},
    {' ', " "},        {'"', "\""},           {'/', "/"},           {'\\', "\\"}, {'N', "\xC2\x85"},
    {'_', "\xC2\xA0"}, {'L', "\xE2\x80\xA8"}, {'P', "\xE2\x80\xA9"}};

// A double-quoted scalar as it stands in the text, but for the escapes of U+0085 and U+00A0: the
// parser turns "\N" and "\_" into one byte (the character's Latin-1 code), which is not UTF-8,
// and reads their "\u" forms right.
void append_for_parser(std::string& out, std::string_view quoted) {
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    char c = quoted[i];
    if (c != '\\' || i + 1 == quoted.size()) {
      out += c;
      continue;
    }
    char e = quoted[++i];
    if (e == 'N') {
      out += "\\u0085";
    } else if (e == '_') {
      out += "\\u00A0";
    } else {
      out += c;
      out += e;
    }
  }
}

// A tag's characters (but for a verbatim tag): those of a URI, "!" marking its handle.
bool tag_chars(std::string_view tag) {
  for (char c : tag) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("-#;/?:@&=+$_.~*'()%!").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

struct Block {
  int indent;
  bool mapping;
};

class Conformer {
 public:
  explicit Conformer(std::string_view s) : s_(s) {}

  std::optional<std::string> run() {
    while (p_ < s_.size())
      if (!line()) return std::nullopt;
    return std::move(out_);
  }

 private:
  bool at_end(std::size_t i) const { return i >= s_.size(); }
  // White space, a line break or the end: what ends an indicator such as "-" or ":".
  bool ends_indicator(std::size_t i) const { return at_end(i) || is_blank(s_[i]) || s_[i] == '\n'; }
  bool ends_flow_indicator(std::size_t i) const {
    return ends_indicator(i) || is_flow_indicator(s_[i]);
  }
  int spaces_at(std::size_t i) const {
    int n = 0;
    while (!at_end(i) && s_[i] == ' ') ++i, ++n;
    return n;
  }
  int column() const { return static_cast<int>(p_ - line_start_); }
  int block_indent() const { return stack_.empty() ? -1 : stack_.back().indent; }

  void push(int indent, bool mapping) {
    if (!stack_.empty() && stack_.back().indent == indent && stack_.back().mapping == mapping)
      return;
    stack_.push_back({indent, mapping});
  }

  // A document marker at the start of a line ends the document, whatever was open.
  bool is_document_marker(std::size_t i) const {
    return s_.substr(i, 3) == "---" || s_.substr(i, 3) == "..." ? ends_indicator(i + 3) : false;
  }

  // After a line break inside a quoted scalar or a flow collection: the next line that is not
  // white space alone (nor a comment, where `comments` may stand) must be indented by at least
  // `min` spaces. Leaves p_ at its first character that is not white space; `breaks` counts the
  // line breaks crossed.
  bool next_content_line(int min, int& breaks, bool comments) {
    breaks = 0;
    while (!at_end(p_) && s_[p_] == '\n') {
      ++breaks;
      ++p_;
      line_start_ = p_;
      if (is_document_marker(p_)) return false;
      int spaces = spaces_at(p_);
      std::size_t r = p_;
      while (!at_end(r) && is_blank(s_[r])) ++r;
      bool comment_line = comments && !at_end(r) && s_[r] == '#';
      if (!at_end(r) && s_[r] != '\n' && !comment_line && spaces < min) return false;
      p_ = r;
    }
    return true;
  }

  // White space, comments and line breaks between flow tokens.
  bool flow_space(int min, bool* crossed = nullptr) {
    for (;;) {
      if (at_end(p_)) return true;
      char c = s_[p_];
      if (is_blank(c)) {
        ++p_;
      } else if (c == '#') {
        if (p_ == 0 || !(is_blank(s_[p_ - 1]) || s_[p_ - 1] == '\n')) return false;
        while (!at_end(p_) && s_[p_] != '\n') ++p_;
      } else if (c == '\n') {
        int breaks = 0;
        if (!next_content_line(min, breaks, true)) return false;
        if (crossed) *crossed = true;
      } else {
        return true;
      }
    }
  }

  // A quoted scalar at p_; its value goes to `value` when given.
  bool quoted(int min, std::string* value) {
    char quote = s_[p_++];
    std::string text;
    for (;;) {
      if (at_end(p_)) return false;
      char c = s_[p_];
      if (c == quote) {
        if (quote == '\'' && !at_end(p_ + 1) && s_[p_ + 1] == '\'') {
          text += '\'';
          p_ += 2;
          continue;
        }
        ++p_;
        break;
      }
      if (quote == '"' && c == '\\') {
        if (!escape(min, text)) return false;
        continue;
      }
      if (is_blank(c) || c == '\n') {
        std::size_t r = p_;
        while (!at_end(r) && is_blank(s_[r])) ++r;
        if (at_end(r)) return false;
        if (s_[r] != '\n') {
          text.append(s_.substr(p_, r - p_));
          p_ = r;
          continue;
        }
        // Line folding: the blanks around a break go, one break is a space, more are breaks.
        p_ = r;
        int breaks = 0;
        if (!next_content_line(min, breaks, false)) return false;
        text += breaks == 1 ? std::string(" ") : std::string(breaks - 1, '\n');
        continue;
      }
      text += c;
      ++p_;
    }
    if (value) *value = std::move(text);
    return true;
  }

  bool hex_escape(std::size_t digits, std::string& text) {
    std::uint32_t cp = 0;
    for (std::size_t k = 0; k < digits; ++k) {
      if (at_end(p_ + k)) return false;
      char h = s_[p_ + k];
      int d = h >= '0' && h <= '9'   ? h - '0'
              : h >= 'a' && h <= 'f' ? h - 'a' + 10
              : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                     : -1;
      if (d < 0) return false;
      cp = cp * 16 + static_cast<std::uint32_t>(d);
    }
    // A surrogate or a number past U+10FFFF is no character; the parser refuses them too.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p_ += digits;
    append_utf8(text, cp);
    return true;
  }

  // An escape of a double-quoted scalar, at its "\".
  bool escape(int min, std::string& text) {
    ++p_;
    if (at_end(p_)) return false;
    char e = s_[p_++];
    if (e == 'x') return hex_escape(2, text);
    if (e == 'u') return hex_escape(4, text);
    if (e == 'U') return hex_escape(8, text);
    if (e == '\n') {
      // An escaped line break joins the lines; empty lines after it stay breaks.
      --p_;
      int breaks = 0;
      if (!next_content_line(min, breaks, false)) return false;
      text.append(static_cast<std::size_t>(breaks - 1), '\n');
      return true;
    }
    for (const auto& [letter, meaning] : kEscapes)
      if (letter == e) {
        text += meaning;
        return true;
      }
    return false;
  }

  // Anchors and tags before a node, each followed by white space.
  bool properties(std::string& props, bool flow, int min) {
    while (!at_end(p_) && (s_[p_] == '&' || s_[p_] == '!')) {
      std::size_t start = p_;
      // A verbatim tag ("!<...>") may hold flow indicators: it ends at its ">".
      if (s_.substr(p_, 2) == "!<")
        while (!at_end(p_) && s_[p_] != '>' && !ends_indicator(p_)) ++p_;
      while (!(flow ? ends_flow_indicator(p_) : ends_indicator(p_))) ++p_;
      std::string_view token = s_.substr(start, p_ - start);
      bool verbatim = token.starts_with("!<");
      // Anchor names and tags (but for verbatim ones) hold no flow indicator, and white space or
      // the end of an empty flow node follows them.
      if (!verbatim && token.find_first_of(",[]{}") != std::string_view::npos) return false;
      if (token[0] == '!' && !verbatim) {
        if (!tag_chars(token)) return false;
        // A named handle ("!e!x") must be declared by a directive, which a front matter cannot
        // hold; past the "!" or "!!" handle a tag holds no "!".
        if (token.find('!', token.starts_with("!!") ? 2 : 1) != std::string_view::npos)
          return false;
      }
      if (!ends_indicator(p_) && s_[p_] != ',' && s_[p_] != ']' && s_[p_] != '}') return false;
      props.append(token);
      props += ' ';
      if (flow) {
        if (!flow_space(min)) return false;
      } else {
        while (!at_end(p_) && is_blank(s_[p_])) ++p_;
        if (at_end(p_) || s_[p_] == '\n' || s_[p_] == '#') return true;
      }
    }
    return true;
  }

  // A plain scalar inside a flow collection, with its lines folded.
  bool flow_plain(int min, std::string& text, bool& multi_line) {
    char first = s_[p_];
    if (is_flow_indicator(first) || first == '#' || first == '&' || first == '*' || first == '!' ||
        first == '|' || first == '>' || first == '\'' || first == '"' || first == '%' ||
        first == '@' || first == '`')
      return false;
    if ((first == '-' || first == '?' || first == ':') && ends_flow_indicator(p_ + 1)) return false;
    std::size_t segment = p_;
    for (;;) {
      std::size_t end = p_;
      while (!at_end(p_) && s_[p_] != '\n') {
        char c = s_[p_];
        if (is_flow_indicator(c)) break;
        if (c == ':' && p_ > segment && ends_flow_indicator(p_ + 1)) break;
        if (c == '#' && is_blank(s_[p_ - 1])) break;
        ++p_;
        if (!is_blank(c)) end = p_;
      }
      text.append(s_.substr(segment, end - segment));
      if (at_end(p_) || s_[p_] != '\n') {
        p_ = end;
        return true;
      }
      // Does the next line go on with the scalar?
      std::size_t here = p_, here_line = line_start_;
      int breaks = 0;
      if (!next_content_line(min, breaks, true)) return false;
      if (at_end(p_) || is_flow_indicator(s_[p_]) || s_[p_] == '#' ||
          (s_[p_] == ':' && ends_flow_indicator(p_ + 1))) {
        p_ = here;
        line_start_ = here_line;
        return true;
      }
      multi_line = true;
      text += breaks == 1 ? std::string(" ") : std::string(breaks - 1, '\n');
      segment = p_;
    }
  }

  // One node inside a flow collection, written as the parser is to read it.
  bool flow_node(int min, int depth, std::string& out, bool& json_like, bool& multi_line) {
    std::string props;
    if (!properties(props, true, min)) return false;
    bool tagged = props.find('!') != std::string::npos;
    out += props;
    if (at_end(p_)) return false;
    char c = s_[p_];
    if (c == '[' || c == '{') {
      json_like = true;
      return flow_collection(min, depth + 1, out);
    }
    if (c == '"' || c == '\'') {
      json_like = true;
      std::string text;
      if (!quoted(min, &text)) return false;
      append_quoted(out, text);
      return true;
    }
    if (c == '*') {
      if (!props.empty()) return false;
      std::size_t start = p_;
      while (!ends_flow_indicator(p_)) ++p_;
      out.append(s_.substr(start, p_ - start));
      out += ' ';
      return true;
    }
    if (is_flow_indicator(c) || (c == ':' && ends_flow_indicator(p_ + 1))) {
      // An empty node.
      out += tagged ? "\"\"" : "~";
      return true;
    }
    std::string text;
    if (!flow_plain(min, text, multi_line)) return false;
    if (!tagged && resolve_plain(text).kind != YValue::Kind::String)
      out += text;
    else
      append_quoted(out, text);
    return true;
  }

  // One entry of a flow collection: a node, or a pair written as a mapping entry (inside a
  // sequence as a mapping of one pair).
  bool flow_entry(int min, int depth, bool sequence, std::string& out) {
    bool explicit_key = false;
    if (s_[p_] == '?' && ends_flow_indicator(p_ + 1)) {
      explicit_key = true;
      ++p_;
      if (!flow_space(min)) return false;
      if (at_end(p_)) return false;
    }
    std::string key;
    bool json_like = false, multi_line = false, crossed = false;
    if (!flow_node(min, depth, key, json_like, multi_line)) return false;
    if (!flow_space(min, &crossed)) return false;
    if (at_end(p_)) return false;
    bool pair = s_[p_] == ':' && (json_like || ends_flow_indicator(p_ + 1));
    if (!pair && sequence && !explicit_key) {
      out += key;
      return true;
    }
    if (!pair) {
      // A key without a value: its value is null.
      out += sequence ? "{" : "";
      out += key;
      out += ": ~";
      out += sequence ? "}" : "";
      return true;
    }
    // An implicit key of a pair in a sequence is one line long.
    if (sequence && !explicit_key && (multi_line || crossed)) return false;
    ++p_;
    if (!flow_space(min)) return false;
    if (at_end(p_)) return false;
    out += sequence ? "{" : "";
    out += key;
    out += ": ";
    bool value_json = false, value_multi = false;
    if (s_[p_] == ',' || s_[p_] == ']' || s_[p_] == '}')
      out += '~';  // an empty value
    else if (!flow_node(min, depth, out, value_json, value_multi))
      return false;
    out += sequence ? "}" : "";
    return true;
  }

  bool flow_collection(int min, int depth, std::string& out) {
    if (depth > kMaxFlowDepth) return false;
    bool sequence = s_[p_] == '[';
    char close = sequence ? ']' : '}';
    ++p_;
    out += sequence ? '[' : '{';
    for (bool first = true;; first = false) {
      if (!flow_space(min)) return false;
      if (at_end(p_)) return false;
      if (s_[p_] == close) break;
      if (s_[p_] == ',') return false;  // an empty entry
      if (!first) out += ", ";
      if (!flow_entry(min, depth, sequence, out)) return false;
      if (!flow_space(min)) return false;
      if (at_end(p_)) return false;
      if (s_[p_] == close) break;
      if (s_[p_] != ',') return false;
      ++p_;
    }
    ++p_;
    out += close;
    return true;
  }

  // The rest of a line after a node: white space, then a ":" making the node a key, a comment
  // or the end of the line. Sets `key` when the node was a key.
  bool after_node(bool& key) {
    std::size_t start = p_;
    while (!at_end(p_) && is_blank(s_[p_])) ++p_;
    out_.append(s_.substr(start, p_ - start));
    if (at_end(p_) || s_[p_] == '\n') return true;
    if (s_[p_] == '#') return p_ > start && comment();
    if (s_[p_] == ':' && ends_indicator(p_ + 1)) {
      key = true;
      return true;
    }
    return false;
  }

  // The blanks after an indicator; true when the line ends (or a comment ends it) before
  // another node.
  bool blanks_to_node() {
    std::size_t start = p_;
    while (!at_end(p_) && is_blank(s_[p_])) ++p_;
    out_.append(s_.substr(start, p_ - start));
    if (!at_end(p_) && s_[p_] == '#') return comment();
    return at_end(p_) || s_[p_] == '\n';
  }

  // A comment to the end of the line.
  bool comment() {
    std::size_t start = p_;
    while (!at_end(p_) && s_[p_] != '\n') ++p_;
    out_.append(s_.substr(start, p_ - start));
    return true;
  }

  // A block scalar from its header ("|" or ">") to its last line.
  bool block_scalar() {
    int parent = block_indent();
    std::size_t start = p_++;
    int explicit_indent = 0;
    for (int k = 0; k < 2 && !at_end(p_); ++k) {
      char c = s_[p_];
      if (c >= '1' && c <= '9' && explicit_indent == 0)
        explicit_indent = c - '0';
      else if (c != '+' && c != '-')
        break;
      ++p_;
    }
    if (!ends_indicator(p_)) return false;
    while (!at_end(p_) && is_blank(s_[p_])) ++p_;
    out_.append(s_.substr(start, p_ - start));
    if (!at_end(p_) && s_[p_] == '#') comment();
    if (at_end(p_)) return true;
    if (s_[p_] != '\n') return false;
    int content = explicit_indent > 0 ? (parent < 0 ? 0 : parent) + explicit_indent : -1;
    int leading = 0;  // the most spaces of the empty lines before the first line of text
    while (!at_end(p_)) {
      std::size_t next = p_ + 1;  // the start of the next line
      int spaces = spaces_at(next);
      std::size_t lf = s_.find('\n', next);
      std::size_t end = lf == std::string_view::npos ? s_.size() : lf;
      bool spaces_only = next + static_cast<std::size_t>(spaces) == end;
      if (!spaces_only) {
        // A line of blanks holding a tab is no empty line of the scalar (a tab never indents),
        // nor a comment after it.
        if ((content < 0 ? spaces <= parent : spaces < content) &&
            s_.find_first_not_of(" \t", next) >= end)
          return false;
        if (content < 0) {
          if (spaces <= parent) break;
          if (leading > spaces) return false;
          content = spaces;
        }
        if (spaces < content) break;
      } else if (content < 0 && spaces > leading) {
        leading = spaces;
      }
      out_.append(s_.substr(p_, end - p_));
      p_ = end;
    }
    return true;
  }

  // The nodes of one line in block context, from p_; p_ ends at the line break.
  bool block_line(bool& key_line) {
    bool after_key = false;
    for (bool first = true;; first = false) {
      int col = column();
      char c = s_[p_];
      if ((c == '-' || c == '?' || c == ':') && ends_indicator(p_ + 1)) {
        push(col, c != '-');
        if (first) key_line = true;
        out_ += c;
        ++p_;
        if (blanks_to_node()) return true;
        continue;
      }
      std::string props;
      if (!properties(props, false, 0)) return false;
      out_ += props;
      if (at_end(p_) || s_[p_] == '\n') return true;
      c = s_[p_];
      bool key = false;
      std::size_t key_line_start = line_start_;
      if (c == '#') {
        if (!props.empty() && !is_blank(s_[p_ - 1])) return false;
        return comment();
      }
      if (c == '|' || c == '>') return block_scalar();
      if (c == '[' || c == '{') {
        if (!flow_collection(block_indent() + 1, 0, out_)) return false;
        if (!after_node(key)) return false;
      } else if (c == '"' || c == '\'') {
        std::size_t start = p_;
        if (!quoted(block_indent() + 1, nullptr)) return false;
        if (c == '"')
          append_for_parser(out_, s_.substr(start, p_ - start));
        else
          out_.append(s_.substr(start, p_ - start));
        if (!after_node(key)) return false;
      } else if (c == '*') {
        std::size_t start = p_;
        while (!ends_indicator(p_)) ++p_;
        out_.append(s_.substr(start, p_ - start));
        if (!after_node(key)) return false;
      } else {
        // A plain scalar: to a ": " (a key), a " #" (a comment) or the end of the line, where
        // the lines after it may go on with it.
        std::size_t start = p_;
        while (!at_end(p_) && s_[p_] != '\n') {
          if (s_[p_] == ':' && ends_indicator(p_ + 1)) {
            key = true;
            break;
          }
          if (s_[p_] == '#' && p_ > start && is_blank(s_[p_ - 1])) break;
          ++p_;
        }
        bool line_end = at_end(p_) || s_[p_] == '\n';
        // The parser refuses a plain scalar that goes on over lines after node properties that
        // begin its line or follow a "-", "?" or ":", and reads it when the properties stand on
        // a line of their own; the scalar then starts the next line where they started.
        // (Text that cannot begin a plain scalar, such as "- " after "&a", is left to the
        // parser to refuse.)
        bool plain_first = std::string_view(",]}%@`").find(c) == std::string_view::npos &&
                           !((c == '-' || c == '?' || c == ':') && ends_indicator(start + 1));
        if (!key && line_end && !props.empty() && !after_key && plain_first) {
          out_ += '\n';
          out_.append(static_cast<std::size_t>(col), ' ');
        }
        out_.append(s_.substr(start, p_ - start));
        if (!key) {
          if (line_end)
            plain_min_ = block_indent() + 1;
          else
            comment();
          return true;
        }
      }
      if (!key) return true;
      // An implicit key in block context is one line long.
      if (line_start_ != key_line_start) return false;
      push(col, true);
      if (first) key_line = true;
      after_key = true;
      out_ += ':';
      ++p_;
      if (blanks_to_node()) return true;
    }
  }

  // One line of block context and whatever flow or quoted text it opens.
  bool line() {
    line_start_ = p_;
    std::size_t lf = s_.find('\n', p_);
    std::size_t end = lf == std::string_view::npos ? s_.size() : lf;
    int indent = spaces_at(p_);
    std::size_t r = p_;
    while (r < end && is_blank(s_[r])) ++r;
    if (r == end) {
      // A line of white space alone is an empty line (inside a block scalar it never gets here).
      p_ = end;
    } else if (s_[r] == '#') {
      // A comment line may be indented by anything, tabs included; the parser takes a tab
      // there for indentation and refuses it, so the comment goes without its indentation.
      p_ = end;
      out_.append(s_.substr(r, end - r));
      plain_min_ = -1;
    } else if (plain_min_ >= 0 && indent >= plain_min_) {
      // A line going on with a plain scalar.
      for (std::size_t i = r; i < end; ++i)
        if (s_[i] == '#' && is_blank(s_[i - 1])) plain_min_ = -1;
      p_ = end;
      out_.append(s_.substr(line_start_, end - line_start_));
    } else {
      plain_min_ = -1;
      if (!content_seen_ && s_[p_] == '%') return false;  // a directive
      content_seen_ = true;
      while (!stack_.empty() && stack_.back().indent > indent) stack_.pop_back();
      bool entry = s_[r] == '-' && ends_indicator(r + 1);
      if (!stack_.empty() && stack_.back().indent == indent && !stack_.back().mapping && !entry)
        stack_.pop_back();
      bool must_be_key = !stack_.empty() && stack_.back().indent == indent &&
                         stack_.back().mapping && r == p_ + static_cast<std::size_t>(indent);
      // Only spaces indent: after a tab among them comes a node indented no further than its
      // spaces, which must lie inside the block around it, and which cannot be an entry of a
      // block collection (a key or a "-").
      bool tab_indented = r != p_ + static_cast<std::size_t>(indent);
      if (tab_indented && indent <= block_indent()) return false;
      out_.append(s_.substr(p_, r - p_));
      p_ = r;
      bool key_line = false;
      if (!block_line(key_line)) return false;
      if (must_be_key && !key_line) return false;
      if (tab_indented && key_line) return false;
    }
    if (!at_end(p_)) {
      out_ += '\n';
      ++p_;
    }
    return true;
  }

  std::string_view s_;
  std::size_t p_ = 0;
  std::size_t line_start_ = 0;
  std::string out_;
  std::vector<Block> stack_;
  bool content_seen_ = false;
  int plain_min_ = -1;  // when at least 0: lines indented this far go on with a plain scalar
};

}  // namespace

std::optional<std::string> conform_to_yaml(std::string_view yaml) {
  // No YAML text holds a control character but the tab and the line break as it stands (escaped
  // in a double-quoted scalar it may). The parser would read the byte 0x04 as the end of the
  // text and a text with NUL bytes near its start as UTF-16 or UTF-32, whose decoding can give
  // texts that are not UTF-8.
  for (char c : yaml)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') return std::nullopt;
  return Conformer(yaml).run();
}

}  // namespace korvel::front_matter
