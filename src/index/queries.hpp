#pragma once
// Queries over a notes map: file-name, tag and content search, tag counts, link resolution and
// backlinks.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "index/records.hpp"
#include "util/json.hpp"

namespace korvel {

struct SearchHit {
  std::string path;
  std::string title;
  std::vector<std::string> aliases;
};

struct ContentHit {
  std::string path;
  std::string title;
  std::uint64_t line_no = 0;
  std::string text;
};

struct TagCount {
  std::string tag;
  std::uint64_t count = 0;
};

struct Backlink {
  std::string source;
  std::string source_title;
  NoteLink link;
};

struct LinkTarget {
  std::string path;
  bool ambiguous = false;
  bool operator==(const LinkTarget&) const = default;
};

inline constexpr std::size_t kMaxFileHits = 50;
inline constexpr std::size_t kMaxContentHits = 300;
inline constexpr std::uint64_t kMaxSearchedFileBytes = 2097152;
inline constexpr std::size_t kMaxHitTextChars = 200;

// `q` is the trimmed, lower-cased query; `scratch` is a buffer the match may use.
bool note_matches_query(std::string_view q, const NoteIndex& note, std::string& scratch);
int match_note_prefix(std::string_view q, const SearchHit& hit);
void sort_by_score(std::vector<SearchHit>& hits, std::string_view q);
bool tag_has_prefix(std::string_view q, const std::vector<std::string>& tags);

std::vector<SearchHit> search_files(const NotesMap& notes, std::string_view q);
std::vector<SearchHit> search_by_tag(const NotesMap& notes, std::string_view q);
std::vector<ContentHit> search_content(const std::filesystem::path& root, const NotesMap& notes,
                                       std::string_view q);
std::vector<TagCount> count_tags(const NotesMap& notes);

// The link rule: which note a link target means.
bool stem_matches(const NoteIndex& note, std::string_view name);
bool alias_matches(const NoteIndex& note, std::string_view lt);
std::optional<LinkTarget> match_link_target(const NotesMap& notes, std::string_view target);

// match_link_target with lookup tables built once from a map, for resolving many targets.
class LinkResolver {
 public:
  explicit LinkResolver(const NotesMap& notes);
  std::optional<LinkTarget> resolve(std::string_view target) const;

 private:
  struct Entry {
    const std::string* first = nullptr;  // first path in map order
    std::size_t count = 0;               // notes that fit
  };
  std::unordered_map<std::string, Entry> by_path_;   // lower-cased path
  std::unordered_map<std::string, Entry> by_stem_;   // lower-cased stem
  std::unordered_map<std::string, Entry> by_alias_;  // lower-cased alias
};

std::vector<Backlink> find_backlinks(const NotesMap& notes, std::string_view path);

// Reply lists as JSON text, written straight from the hits (the same bytes as the JSON library's
// compact dump of the same values).
std::string search_hits_text(const std::vector<SearchHit>& hits);
std::string content_hits_text(const std::vector<ContentHit>& hits);
std::string backlinks_text(const std::vector<Backlink>& links);
Json tag_counts_json(const std::vector<TagCount>& counts);
Json link_target_json(const std::optional<LinkTarget>& target);

// Trimmed (Unicode White_Space) and fully lower-cased.
std::string normalize_query(std::string_view text);

}  // namespace korvel
