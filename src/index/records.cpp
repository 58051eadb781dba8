/*
 * Packs a link's raw text, target, subpath and alias into one string and hands them back as views
 * by offset and length. The constructor and the two single-text setters all go through set_texts,
 * which lays the string out anew, raw first, and then has place find or append the other pieces.
 * Views returned earlier point into that string, so they must not be used once a setter has run.
 */
#include "index/records.hpp"

#include <limits>

namespace korvel {

NoteLink::NoteLink(std::string_view raw, std::string_view target,
                   std::optional<std::string_view> subpath, std::optional<std::string_view> alias,
                   bool embed, std::uint64_t line)
    : embed(embed), line(line) {
  (void)set_texts(raw, target, subpath, alias);
}

// The flag, not the length, tells a missing subpath from an empty one.
std::optional<std::string_view> NoteLink::subpath() const {
  if (!has_subpath_) return std::nullopt;
  return part(subpath_);
}

std::optional<std::string_view> NoteLink::alias() const {
  if (!has_alias_) return std::nullopt;
  return part(alias_);
}

// The search covers raw only, so raw_size_ must be set before. With raw "[[Note#Top|x]]", "Note"
// is found at 2 with size 4, while "Other" would be appended at 14.
bool NoteLink::place(std::string_view piece, Part& where) {
  std::size_t at = std::string_view(text_.data(), raw_size_).find(piece);
  if (at == std::string_view::npos) {
    at = text_.size();
    text_.append(piece);
  }
  // `at` is checked first so that the subtraction can't wrap.
  if (at > std::numeric_limits<std::uint32_t>::max() ||
      piece.size() > std::numeric_limits<std::uint32_t>::max() - at)
    return false;
  where = {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(piece.size())};
  return true;
}

bool NoteLink::set_texts(std::string_view raw, std::string_view target,
                         std::optional<std::string_view> subpath,
                         std::optional<std::string_view> alias) {
  // The pieces may be views into this link's own text: they are copied before it changes.
  auto inside = [&](std::optional<std::string_view> piece) {
    return piece && !piece->empty() && piece->data() >= text_.data() &&
           piece->data() < text_.data() + text_.size();
  };
  if (inside(raw) || inside(target) || inside(subpath) || inside(alias)) {
    // The copy starts with an empty text, so its own set_texts can't enter this branch again.
    NoteLink copy(raw, target, subpath, alias, embed, line);
    *this = std::move(copy);
    return raw_size_ == raw.size();
  }
  text_.assign(raw);
  raw_size_ = 0;
  has_subpath_ = has_alias_ = false;
  target_ = subpath_ = alias_ = {};
  if (raw.size() > std::numeric_limits<std::uint32_t>::max()) {
    text_.clear();
    return false;
  }
  raw_size_ = static_cast<std::uint32_t>(raw.size());
  bool placed = place(target, target_);
  if (placed && subpath) placed = has_subpath_ = place(*subpath, subpath_);
  if (placed && alias) placed = has_alias_ = place(*alias, alias_);
  if (!placed) {
    *this = NoteLink();
    return false;
  }
  return true;
}

void NoteLink::set_subpath(std::optional<std::string_view> subpath) {
  std::string keep_alias(alias().value_or(""));
  bool had_alias = has_alias_;
  // The kept pieces must be owned copies, since set_texts overwrites the string they are read
  // from.
  std::string raw_text(raw()), target_text(target());
  (void)set_texts(raw_text, target_text, subpath,
                  had_alias ? std::optional<std::string_view>(keep_alias) : std::nullopt);
}

void NoteLink::set_alias(std::optional<std::string_view> alias) {
  std::string keep_subpath(subpath().value_or(""));
  bool had_subpath = has_subpath_;
  std::string raw_text(raw()), target_text(target());
  (void)set_texts(raw_text, target_text,
                  had_subpath ? std::optional<std::string_view>(keep_subpath) : std::nullopt,
                  alias);
}

bool NoteLink::operator==(const NoteLink& other) const {
  return raw() == other.raw() && target() == other.target() && subpath() == other.subpath() &&
         alias() == other.alias() && embed == other.embed && line == other.line;
}

}  // namespace korvel
