#pragma once
// One note's index entry and its nested records. Plain values: every reply, event and cache file
// carries copies.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

struct Heading {
  std::uint8_t level = 0;
  std::string text;
  std::uint64_t line = 0;
  bool operator==(const Heading&) const = default;
};

struct NoteLink {
  std::string raw;
  std::string target;
  std::optional<std::string> subpath;
  std::optional<std::string> alias;
  bool embed = false;
  std::uint64_t line = 0;
  bool operator==(const NoteLink&) const = default;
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
