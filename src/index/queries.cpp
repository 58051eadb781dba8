/*
 * Answers searches and link lookups over a map of note records and turns the results into JSON.
 * The searches lower-case the notes' side only, so the query has to come through normalize_query
 * first. Titles, paths, aliases, tags and links are answered from the records, while the content
 * search reads the note files again. Links are resolved either by scanning the map once per target
 * or through LinkResolver, which indexes the map once for many targets; both follow the same order
 * of path, stem, alias. Results follow map order unless a sort is applied, and pointers into the
 * map are held during the work, so it must not change meanwhile.
 */
#include "index/queries.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <unordered_set>

#include "index/build.hpp"
#include "index/parser.hpp"
#include "index/records_json.hpp"
#include "index/unicode_ws.hpp"
#include "util/file_io.hpp"
#include "util/parallel_for.hpp"
#include "util/text.hpp"

namespace korvel {

namespace fs = std::filesystem;

std::string normalize_query(std::string_view text) {
  return to_lower_full(trim_ws(text));
}

bool note_matches_query(std::string_view q, const NoteIndex& note, std::string& scratch) {
  if (lower_contains(note.title, q, scratch)) return true;
  if (lower_contains(note.path, q, scratch)) return true;
  for (const auto& alias : note.aliases)
    if (lower_contains(alias, q, scratch)) return true;
  return false;
}

// The rank is lower for a better hit: 0 when the title starts with the query, 1 when only an alias
// does, 2 when the match lies inside a name or in the path. An empty query ranks every hit 0.
int match_note_prefix(std::string_view q, const SearchHit& hit) {
  if (to_lower_full(hit.title).starts_with(q)) return 0;
  for (const auto& alias : hit.aliases)
    if (to_lower_full(alias).starts_with(q)) return 1;
  return 2;
}

// Ranks are computed once per hit rather than in each comparison, since each one lower-cases
// strings. The sort moves small rank and index pairs; being stable, it leaves hits of equal rank
// in their incoming order.
void sort_by_score(std::vector<SearchHit>& hits, std::string_view q) {
  std::vector<std::pair<int, std::size_t>> keys;
  keys.reserve(hits.size());
  for (std::size_t i = 0; i < hits.size(); ++i) keys.emplace_back(match_note_prefix(q, hits[i]), i);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<SearchHit> sorted;
  sorted.reserve(hits.size());
  // Each index occurs once in the keys, so no hit is moved from twice.
  for (const auto& [score, i] : keys) sorted.push_back(std::move(hits[i]));
  hits = std::move(sorted);
}

// With an empty query this is true for a note that has at least one tag and false for one that has
// none.
bool tag_has_prefix(std::string_view q, const std::vector<std::string>& tags) {
  for (const auto& tag : tags)
    if (to_lower_full(tag).starts_with(q)) return true;
  return false;
}

std::vector<SearchHit> search_files(const NotesMap& notes, std::string_view q) {
  std::vector<SearchHit> hits;
  // Every note's names are looked at on each keystroke's search; one buffer serves them all.
  std::string scratch;
  for (const auto& [path, note] : notes)
    if (note_matches_query(q, note, scratch)) hits.push_back({note.path, note.title, note.aliases});
  sort_by_score(hits, q);
  // The cut comes after the sort, so a title match late in the map is not lost to weaker matches
  // before it.
  if (hits.size() > kMaxFileHits) hits.resize(kMaxFileHits);
  return hits;
}

std::vector<SearchHit> search_by_tag(const NotesMap& notes, std::string_view q) {
  std::vector<SearchHit> hits;
  for (const auto& [path, note] : notes)
    if (tag_has_prefix(q, note.tags)) hits.push_back({note.path, note.title, note.aliases});
  return hits;
}

namespace {

// The hits of one note's text, in line order, at most `limit`. `lower` is the buffer in which
// each line is lower-cased in turn.
void search_text(const NoteIndex& note, std::string_view text, std::string_view q,
                 std::size_t limit, std::string& lower, std::vector<ContentHit>& out) {
  std::uint64_t line_no = 0;
  std::size_t pos = 0;
  // A line feed at the very end of the text starts no further line: pos then equals the size and
  // the loop ends. An empty line in the middle still raises the line number.
  while (pos < text.size() && out.size() < limit) {
    std::size_t lf = text.find('\n', pos);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::size_t line_end = end;
    // A carriage return is dropped only as part of a line ending. In "ab\r\ncd" the feed is at 3,
    // so the first line is the two bytes before the return and the next one starts at 4.
    if (lf != std::string_view::npos && end > pos && text[end - 1] == '\r') --line_end;
    std::string_view line = text.substr(pos, line_end - pos);
    ++line_no;
    pos = lf == std::string_view::npos ? text.size() : lf + 1;
    if (!lower_contains(line, q, lower)) continue;
    std::string_view trimmed = trim_ws(line);
    // The limit is in characters but substr takes bytes, so it is converted first; cutting at a
    // plain byte count could split a multi-byte character.
    std::size_t cut = utf8_prefix_bytes(trimmed, kMaxHitTextChars);
    out.push_back({note.path, note.title, line_no, std::string(trimmed.substr(0, cut))});
  }
}

}  // namespace

std::vector<ContentHit> search_content(const fs::path& root, const NotesMap& notes,
                                       std::string_view q) {
  // The map cannot be indexed by position, so pointers to its records are lined up to let the
  // chunks address them by number.
  std::vector<const NoteIndex*> order;
  order.reserve(notes.size());
  for (const auto& [path, note] : notes) order.push_back(&note);

  std::vector<ContentHit> hits;
  // Notes are searched in parallel in slices of map order; the slices are merged in order and the
  // search stops after the slice in which the limit was reached. The command holds the UI thread,
  // and a common word reaches the limit within a few dozen notes, so the first slice is small and
  // each next one twice as large, up to a size whose parallel start costs nothing beside it.
  constexpr std::size_t kFirstSlice = 64;
  constexpr std::size_t kLargestSlice = 2048;
  // With 300 notes the slices start at 0, 64 and 192 and hold 64, 128 and 108 notes. The step adds
  // the current slice to begin before doubling it; the other way round, notes would be skipped.
  for (std::size_t begin = 0, slice = kFirstSlice;
       begin < order.size() && hits.size() < kMaxContentHits;
       begin += slice, slice = std::min(slice * 2, kLargestSlice)) {
    std::size_t count = std::min(slice, order.size() - begin);
    std::vector<std::vector<ContentHit>> found(count);
    // This bounds what a single note may collect, as even one note could fill all the remaining
    // places. Together the notes of a slice can still exceed it, which the merge below cuts off.
    std::size_t room = kMaxContentHits - hits.size();
    // Each chunk of notes reads and lower-cases them into buffers of its own, kept from one note
    // to the next.
    constexpr std::size_t kChunk = 8;
    // Rounded up so that a partial last chunk is searched too: 108 notes make 14 chunks, the last
    // holding 4.
    std::size_t chunks = (count + kChunk - 1) / kChunk;
    parallel_for(
        chunks,
        [&](std::size_t chunk) {
          std::string content;
          std::string lower;
          std::size_t end = std::min(count, (chunk + 1) * kChunk);
          for (std::size_t i = chunk * kChunk; i < end; ++i) {
            const NoteIndex& note = *order[begin + i];
            if (!io::read_file_into(root / fs::path(note.path), content, kMaxSearchedFileBytes) ||
                !is_valid_utf8(content))
              continue;
            // The lower-cased whole text contains the query wherever one of its lines does
            // (case mapping never looks across a line feed), so most notes end here.
            if (!lower_contains(content, q, lower)) continue;
            // Each note has its own result vector, written by the one chunk that owns it, so no
            // lock is needed and the order survives whichever chunk finishes first. The lowered
            // whole text is no longer needed, so its buffer is reused for the lines.
            search_text(note, content, q, room, lower, found[i]);
          }
        },
        1);
    for (auto& part : found) {
      for (auto& hit : part) {
        if (hits.size() == kMaxContentHits) break;
        hits.push_back(std::move(hit));
      }
    }
  }
  return hits;
}

std::vector<TagCount> count_tags(const NotesMap& notes) {
  std::map<std::string, std::uint64_t> counts;
  // Holds the prefixes already counted for the current note, so a note tagged "a/b" and "a/c" adds
  // one to "a", not two.
  std::unordered_set<std::string> seen;
  for (const auto& [path, note] : notes) {
    seen.clear();
    for (const auto& tag : note.tags) {
      std::size_t pos = 0;
      // A nested tag also counts for each of its parents: "a/b/c" yields "a", "a/b" and "a/b/c".
      // In the last round no slash is found and substr takes the whole tag.
      for (;;) {
        std::size_t slash = tag.find('/', pos);
        std::string prefix = tag.substr(0, slash);
        if (seen.insert(prefix).second) ++counts[prefix];
        if (slash == std::string::npos) break;
        pos = slash + 1;
      }
    }
  }
  std::vector<TagCount> out;
  out.reserve(counts.size());
  for (auto& [tag, count] : counts) out.push_back({tag, count});
  return out;
}

namespace {

// Step 1 and 2 of the link rule: trimmed, backslashes as "/", lower-cased.
std::string normalize_target(std::string_view target) {
  std::string t(trim_ws(target));
  std::replace(t.begin(), t.end(), '\\', '/');
  return to_lower_full(t);
}

// Expects lower-cased text, since ".MD" would not be recognised. One ending is removed at most:
// "a.md.md" becomes "a.md".
std::string_view without_md(std::string_view lt) {
  return ends_with(lt, ".md") ? lt.substr(0, lt.size() - 3) : lt;
}

}  // namespace

bool stem_matches(const NoteIndex& note, std::string_view name) {
  return to_lower_full(file_stem(note.path)) == name;
}

bool alias_matches(const NoteIndex& note, std::string_view lt) {
  for (const auto& alias : note.aliases)
    if (to_lower_full(alias) == lt) return true;
  return false;
}

// Tries whole paths, then stems, then aliases, and a later kind is looked at only when the earlier
// ones found nothing. Within a kind the first note in map order wins, and the result is ambiguous
// when more than one note matches by stem or alias.
std::optional<LinkTarget> match_link_target(const NotesMap& notes, std::string_view target) {
  if (trim_ws(target).empty()) return std::nullopt;
  std::string lt = normalize_target(target);
  // Only a target with a slash is compared as a path; "a.md" goes straight to the stems and can
  // mean "x/a.md". A slash target that fits no path can still match an alias such as "and/or".
  if (lt.find('/') != std::string::npos) {
    std::string with_md = lt + ".md";
    for (const auto& [path, note] : notes) {
      std::string lower = to_lower_full(path);
      if (lower == lt || lower == with_md) return LinkTarget{path, false};
    }
  }
  std::string_view name = without_md(lt);
  const std::string* first = nullptr;
  std::size_t count = 0;
  for (const auto& [path, note] : notes)
    if (stem_matches(note, name) && count++ == 0) first = &path;
  if (count) return LinkTarget{*first, count > 1};
  // Aliases are compared with the full target, so "foo.md" does not match the alias "foo".
  for (const auto& [path, note] : notes)
    if (alias_matches(note, lt) && count++ == 0) first = &path;
  if (count) return LinkTarget{*first, count > 1};
  return std::nullopt;
}

// The entries point at the map's own keys, so the map has to outlive the resolver and keep those
// notes.
LinkResolver::LinkResolver(const NotesMap& notes) {
  by_path_.reserve(notes.size());
  by_stem_.reserve(notes.size());
  std::vector<std::string> lowered;
  for (const auto& [path, note] : notes) {
    // Map order is visiting order, so the first entry kept for a key is the first in the map.
    auto& p = by_path_[to_lower_full(path)];
    if (!p.count++) p.first = &path;
    auto& s = by_stem_[to_lower_full(file_stem(path))];
    if (!s.count++) s.first = &path;
    lowered.clear();
    for (const auto& alias : note.aliases) {
      std::string a = to_lower_full(alias);
      // A note with the aliases "Foo" and "foo" counts once for that key; otherwise it would look
      // ambiguous with itself.
      if (std::find(lowered.begin(), lowered.end(), a) != lowered.end()) continue;
      auto& e = by_alias_[a];
      if (!e.count++) e.first = &path;
      lowered.push_back(std::move(a));
    }
  }
}

std::optional<LinkTarget> LinkResolver::resolve(std::string_view target) const {
  if (trim_ws(target).empty()) return std::nullopt;
  std::string lt = normalize_target(target);
  if (lt.find('/') != std::string::npos) {
    const std::string* best = nullptr;
    // Both spellings can exist as notes, so both are looked up and the lesser path is taken
    // instead of stopping at the first key found.
    for (const std::string& key : {lt, lt + ".md"}) {
      auto it = by_path_.find(key);
      if (it != by_path_.end() && (!best || *it->second.first < *best)) best = it->second.first;
    }
    if (best) return LinkTarget{*best, false};
  }
  if (auto it = by_stem_.find(std::string(without_md(lt))); it != by_stem_.end())
    return LinkTarget{*it->second.first, it->second.count > 1};
  if (auto it = by_alias_.find(lt); it != by_alias_.end())
    return LinkTarget{*it->second.first, it->second.count > 1};
  return std::nullopt;
}

std::vector<Backlink> find_backlinks(const NotesMap& notes, std::string_view path) {
  std::vector<Backlink> out;
  // Only a target whose normalized text is one of these can resolve to `path`: its path (with or
  // without ".md"), its stem (with or without ".md") or one of its aliases. Every other link is
  // passed over without being resolved.
  std::unordered_set<std::string> could_mean;
  std::string lower_path = to_lower_full(path);
  could_mean.insert(lower_path);
  could_mean.insert(std::string(without_md(lower_path)));
  std::string stem = to_lower_full(file_stem(path));
  could_mean.insert(stem);
  could_mean.insert(stem + ".md");
  if (auto it = notes.find(std::string(path)); it != notes.end())
    for (const auto& alias : it->second.aliases) could_mean.insert(to_lower_full(alias));

  // Built at the first link that passes the filter, so a note that nothing could refer to costs no
  // index.
  std::optional<LinkResolver> resolver;
  std::unordered_map<std::string, bool> resolved;
  for (const auto& [source, note] : notes) {
    if (source == path) continue;
    for (const auto& link : note.links) {
      if (link.target().empty()) continue;
      std::string lt = normalize_target(link.target());
      // Passing this filter is not enough: a link to "a" may mean an earlier note with the same
      // stem, so the resolver still decides.
      if (!could_mean.contains(lt)) continue;
      auto cached = resolved.find(lt);
      if (cached == resolved.end()) {
        if (!resolver) resolver.emplace(notes);
        auto target = resolver->resolve(link.target());
        // The outcome depends on the normalized text alone, so spellings such as "A" and "a" share
        // one entry. An unresolved target is stored as false.
        cached = resolved.emplace(lt, target && target->path == path).first;
      }
      // Added per link, not per note, so a note linking twice appears twice.
      if (cached->second) out.push_back({note.path, note.title, link});
    }
  }
  return out;
}

std::string search_hits_text(const std::vector<SearchHit>& hits) {
  std::string out = "[";
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const SearchHit& hit = hits[i];
    out += i ? ",{\"path\":" : "{\"path\":";
    write_reply_string(out, hit.path);
    out += ",\"title\":";
    write_reply_string(out, hit.title);
    out += ",\"aliases\":[";
    for (std::size_t a = 0; a < hit.aliases.size(); ++a) {
      if (a) out += ',';
      write_reply_string(out, hit.aliases[a]);
    }
    out += "]}";
  }
  out += ']';
  return out;
}

std::string content_hits_text(const std::vector<ContentHit>& hits) {
  std::string out = "[";
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const ContentHit& hit = hits[i];
    out += i ? ",{\"path\":" : "{\"path\":";
    write_reply_string(out, hit.path);
    out += ",\"title\":";
    write_reply_string(out, hit.title);
    out += ",\"line_no\":";
    out += std::to_string(hit.line_no);
    out += ",\"text\":";
    write_reply_string(out, hit.text);
    out += '}';
  }
  out += ']';
  return out;
}

Json tag_counts_json(const std::vector<TagCount>& counts) {
  Json list = Json::array();
  for (const auto& c : counts) {
    Json j = Json::object();
    j["tag"] = c.tag;
    j["count"] = c.count;
    list.push_back(std::move(j));
  }
  return list;
}

std::string backlinks_text(const std::vector<Backlink>& links) {
  std::string out = "[";
  for (std::size_t i = 0; i < links.size(); ++i) {
    const Backlink& b = links[i];
    out += i ? ",{\"source\":" : "{\"source\":";
    write_reply_string(out, b.source);
    out += ",\"source_title\":";
    write_reply_string(out, b.source_title);
    out += ",\"link\":";
    write_note_link(out, b.link);
    out += '}';
  }
  out += ']';
  return out;
}

// An unresolved target becomes JSON null rather than an object with empty fields.
Json link_target_json(const std::optional<LinkTarget>& target) {
  if (!target) return Json(nullptr);
  Json j = Json::object();
  j["path"] = target->path;
  j["ambiguous"] = target->ambiguous;
  return j;
}

}  // namespace korvel
