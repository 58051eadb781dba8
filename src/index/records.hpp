#pragma once
// One note's index entry and its nested records. Plain values: every reply, event and cache file
// carries copies.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

struct Heading {
  std::uint8_t level = 0;
  std::string text;
  std::uint64_t line = 0;
  bool operator==(const Heading&) const = default;
};

// A wiki link or embed. Its four texts live in one string: raw first, and target, subpath and
// alias as parts of it wherever they occur there (as they do for every link the parser finds),
// else after it. A vault holds about ten links a note, and four strings apiece cost twice the
// memory of the index's text.
class NoteLink {
 public:
  NoteLink() = default;
  NoteLink(std::string_view raw, std::string_view target,
           std::optional<std::string_view> subpath, std::optional<std::string_view> alias,
           bool embed, std::uint64_t line);

  std::string_view raw() const { return {text_.data(), raw_size_}; }
  std::string_view target() const { return part(target_); }
  std::optional<std::string_view> subpath() const;
  std::optional<std::string_view> alias() const;

  // Replaces the four texts. False, with the link left empty, only for texts too long to place
  // (over 4 GiB in all), which no note of the parser's size limit can give.
  bool set_texts(std::string_view raw, std::string_view target,
                 std::optional<std::string_view> subpath, std::optional<std::string_view> alias);
  void set_subpath(std::optional<std::string_view> subpath);
  void set_alias(std::optional<std::string_view> alias);

  bool embed = false;
  std::uint64_t line = 0;

  bool operator==(const NoteLink& other) const;

 private:
  struct Part {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
  };
  std::string_view part(Part p) const { return {text_.data() + p.at, p.size}; }
  // Where `piece` can be read in text_: inside raw when it occurs there, else appended.
  bool place(std::string_view piece, Part& where);

  std::string text_;
  std::uint32_t raw_size_ = 0;
  Part target_, subpath_, alias_;
  bool has_subpath_ = false;
  bool has_alias_ = false;
};

struct BlockId {
  std::string id;
  std::uint64_t line = 0;
  bool operator==(const BlockId&) const = default;
};

struct NoteIndex {
  std::string path;
  std::string title;
  std::vector<std::string> aliases;
  std::vector<std::string> tags;
  std::vector<Heading> headings;
  std::vector<NoteLink> links;
  std::vector<BlockId> block_ids;
  std::uint64_t mtime = 0;
  std::uint64_t size = 0;
  bool operator==(const NoteIndex&) const = default;
};

// A vault's records by vault-relative path, in path order.
using NotesMap = std::map<std::string, NoteIndex>;

}  // namespace korvel
