#include "index/cache_reader.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "index/build.hpp"
#include "util/parallel_for.hpp"
#include "util/text.hpp"

namespace korvel {

namespace {

constexpr std::string_view kPrefix = "{\"version\":1,\"notes\":";
static_assert(kPrefix.size() == kCacheListOffset);
// Between two records of the writer's form. Inside a JSON string every quotation mark is escaped,
// so `{"` never occurs there, and nested objects start with other keys: this text occurs nowhere
// else in a valid file.
constexpr std::string_view kRecordSeparator = "},{\"path\":\"";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // the writer writes lower-case digits only
}

// A cursor that accepts only what the cache writer writes.
class WriterForm {
 public:
  WriterForm(const char* begin, const char* end) : p_(begin), end_(end) {}

  bool at(const char* where) const { return p_ == where; }

  // A fixed text: its length is known here, so the comparison needs no call.
  template <std::size_t N>
  bool literal(const char (&text)[N]) {
    constexpr std::size_t size = N - 1;
    if (static_cast<std::size_t>(end_ - p_) < size || std::memcmp(p_, text, size) != 0)
      return false;
    p_ += size;
    return true;
  }

  bool string(std::string& out) {
    if (!literal("\"")) return false;
    // Most strings hold no escape: their end is found first, and the text copied once.
    const char* run = p_;
    bool ascii = true;
    skip_plain(ascii);
    if (p_ == end_) return false;
    if (*p_ == '"') {
      out.assign(run, p_);
      ++p_;
      return ascii || is_valid_utf8(out);
    }
    out.clear();
    for (;;) {
      if (p_ == end_) return false;
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c >= 0x80) ascii = false;
      if (c != '\\') {
        ++p_;
        continue;
      }
      out.append(run, p_);
      if (!escape(out)) return false;
      run = p_;
    }
    out.append(run, p_);
    ++p_;
    return ascii || is_valid_utf8(out);
  }

  bool optional_string(std::optional<std::string>& out) {
    if (literal("null")) {
      out.reset();
      return true;
    }
    if (!out) out.emplace();
    return string(*out);
  }

  // The writer's integers: digits without a sign, no leading zero.
  bool number(std::uint64_t& out) {
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    if (*p_ == '0' && end_ - p_ > 1 && p_[1] >= '0' && p_[1] <= '9') return false;
    auto [next, ec] = std::from_chars(p_, end_, out);
    if (ec != std::errc()) return false;
    p_ = next;
    return true;
  }

  bool boolean(bool& out) {
    if (literal("true")) return out = true, true;
    if (literal("false")) return out = false, true;
    return false;
  }

  // `[` item (`,` item)* `]`, each item read by `item()`.
  template <class Item>
  bool list(Item&& item) {
    if (!literal("[")) return false;
    if (literal("]")) return true;
    for (;;) {
      if (!item()) return false;
      if (literal("]")) return true;
      if (!literal(",")) return false;
    }
  }

  // A list whose items `item(element)` reads: gathered in `scratch` (kept from record to record)
  // and moved into `out` at once, so that `out` is allocated once and at its size.
  template <class T, class Item>
  bool list_of(std::vector<T>& out, std::vector<T>& scratch, Item&& item) {
    if (!out.empty()) {
      // A record read again: its items are overwritten where they lie.
      std::size_t n = 0;
      if (!list([&] {
            if (n == out.size()) out.emplace_back();
            return item(out[n++]);
          }))
        return false;
      out.resize(n);
      return true;
    }
    scratch.clear();
    if (!list([&] { return item(scratch.emplace_back()); })) return false;
    out.assign(std::make_move_iterator(scratch.begin()), std::make_move_iterator(scratch.end()));
    return true;
  }

  bool string_list(std::vector<std::string>& out) {
    return list_of(out, strings_, [&](std::string& s) { return string(s); });
  }

  // A record after its path: {"path":<string> is read by the caller.
  bool rest(NoteIndex& note);

 private:
  // The escapes the writer uses: \" \\ \b \t \n \f \r, and \u00xx for the other control
  // characters.
  bool escape(std::string& out) {
    if (end_ - p_ < 2) return false;
    char e = p_[1];
    p_ += 2;
    switch (e) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 'u': {
        if (end_ - p_ < 4 || p_[0] != '0' || p_[1] != '0') return false;
        int high = hex_digit(p_[2]);
        int low = hex_digit(p_[3]);
        if (high < 0 || high > 1 || low < 0) return false;
        char c = static_cast<char>(high * 16 + low);
        if (c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') return false;
        out += c;
        p_ += 4;
        return true;
      }
      default:
        return false;
    }
  }

  // Moves over bytes that need no care inside a string (not '"', '\\' or a control character),
  // eight at a time where it can; clears `ascii` on a byte of 0x80 or above.
  void skip_plain(bool& ascii) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    for (;;) {
      while (end_ - p_ >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p_, 8);
        // A byte of the word that is zero in x has its high bit set in has_zero(x); the
        // borrows may also mark a byte above a marked one, which the bytes below settle.
        auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
        std::uint64_t special = has_zero(v ^ (kOnes * '"')) | has_zero(v ^ (kOnes * '\\')) |
                                ((v - kOnes * 0x20) & ~v & kHigh);
        if (v & kHigh) ascii = false;
        if (special) break;
        p_ += 8;
      }
      const char* stop = end_ - p_ > 8 ? p_ + 8 : end_;
      for (; p_ != stop; ++p_) {
        unsigned char c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20) return;
        if (c >= 0x80) ascii = false;
      }
      if (p_ == end_) return;
    }
  }

  const char* p_;
  const char* end_;
  std::vector<std::string> strings_;
  std::vector<Heading> headings_;
  std::vector<NoteLink> links_;
  std::vector<BlockId> block_ids_;
  std::string raw_, target_;
  std::optional<std::string> subpath_, alias_;
};

bool WriterForm::rest(NoteIndex& note) {
  std::uint64_t number_value = 0;
  bool ok = literal(",\"title\":") && string(note.title) && literal(",\"aliases\":") &&
            string_list(note.aliases) && literal(",\"tags\":") && string_list(note.tags) &&
            literal(",\"headings\":");
  if (!ok) return false;
  ok = list_of(note.headings, headings_, [&](Heading& h) {
    if (!literal("{\"level\":") || !number(number_value) || number_value > 255) return false;
    h.level = static_cast<std::uint8_t>(number_value);
    return literal(",\"text\":") && string(h.text) && literal(",\"line\":") && number(h.line) &&
           literal("}");
  });
  if (!ok || !literal(",\"links\":")) return false;
  ok = list_of(note.links, links_, [&](NoteLink& l) {
    // The texts are read apart and placed in the link together (NoteLink keeps them in one).
    return literal("{\"raw\":") && string(raw_) && literal(",\"target\":") && string(target_) &&
           literal(",\"subpath\":") && optional_string(subpath_) && literal(",\"alias\":") &&
           optional_string(alias_) && literal(",\"embed\":") && boolean(l.embed) &&
           literal(",\"line\":") && number(l.line) && literal("}") &&
           l.set_texts(raw_, target_, subpath_, alias_);
  });
  if (!ok || !literal(",\"block_ids\":")) return false;
  ok = list_of(note.block_ids, block_ids_, [&](BlockId& b) {
    return literal("{\"id\":") && string(b.id) && literal(",\"line\":") && number(b.line) &&
           literal("}");
  });
  return ok && literal(",\"mtime\":") && number(note.mtime) && literal(",\"size\":") &&
         number(note.size) && literal("}");
}

// Where the records of the array text `list` ("[...]") start, split into about `parts` slices of
// whole records: the offsets of each slice's first record.
std::vector<std::size_t> slice_starts(std::string_view list, std::size_t parts) {
  std::vector<std::size_t> starts{1};
  std::size_t step = list.size() / std::max<std::size_t>(1, parts);
  for (std::size_t i = 1; i < parts && step > 0; ++i) {
    std::size_t from = std::max(starts.back(), i * step);
    std::size_t at = list.find(kRecordSeparator, from);
    if (at == std::string_view::npos) break;
    std::size_t start = at + 2;  // after "},"
    if (start > starts.back()) starts.push_back(start);
  }
  return starts;
}

}  // namespace

std::string_view cache_notes_text(std::string_view content) {
  return content.substr(kPrefix.size(), content.size() - kPrefix.size() - 1);
}

RecycledRecords::RecycledRecords(NotesMap&& records) {
  nodes_.reserve(records.size());
  paths_.reserve(records.size());
  while (!records.empty()) {
    nodes_.push_back(records.extract(records.begin()));
    // The key stays where it is in the node's memory, whoever holds the node.
    paths_.emplace_back(nodes_.back().key());
  }
  taken_ = std::make_unique<std::atomic<bool>[]>(nodes_.size());
}

NotesMap::node_type RecycledRecords::take(std::string_view path, std::size_t& hint) {
  std::size_t at = hint;
  if (at >= paths_.size() || paths_[at] != path)
    at = static_cast<std::size_t>(std::lower_bound(paths_.begin(), paths_.end(), path) -
                                  paths_.begin());
  if (at >= paths_.size() || paths_[at] != path ||
      taken_[at].exchange(true, std::memory_order_relaxed))
    return {};
  hint = at + 1;
  return std::move(nodes_[at]);
}

std::optional<NotesMap> read_cache_in_writer_form(std::string_view content,
                                                  const CacheSliceVisitor& visit,
                                                  RecycledRecords* recycled) {
  if (!content.starts_with(kPrefix) || !content.ends_with("]}") ||
      content.size() < kPrefix.size() + 3)
    return std::nullopt;
  std::string_view list = cache_notes_text(content);
  if (list == "[]") return NotesMap{};

  // Slices of whole records are read on all cores, each into a map of its own; each must end
  // exactly where the next begins. The writer writes the map in order: paths strictly increase.
  std::vector<std::size_t> starts =
      slice_starts(list, 4 * std::max(1u, std::thread::hardware_concurrency()));
  std::vector<NotesMap> slices(starts.size());
  std::atomic<bool> failed{false};
  // The slices' nodes are moved into one map, each slice placed after the last, by whichever
  // worker finds the merge free once it has read a slice: the map grows while later slices are
  // still being read.
  NotesMap notes;
  std::vector<std::atomic<bool>> read(starts.size());
  std::mutex merging;
  std::size_t merged = 0;
  bool in_order = true;
  auto merge_read_slices = [&] {
    for (; in_order && merged < slices.size() && read[merged].load(std::memory_order_acquire);
         ++merged) {
      NotesMap& slice = slices[merged];
      if (!notes.empty() && !(notes.rbegin()->first < slice.begin()->first)) {
        in_order = false;
        return;
      }
      while (!slice.empty()) notes.insert(notes.end(), slice.extract(slice.begin()));
    }
  };
  parallel_for(
      starts.size(),
      [&](std::size_t s) {
        const char* begin = list.data() + starts[s];
        const char* end =
            s + 1 < starts.size() ? list.data() + starts[s + 1] - 1 : list.data() + list.size() - 1;
        WriterForm in(begin, end);
        NotesMap& slice = slices[s];
        std::string path;
        std::size_t hint = 0;
        for (;;) {
          if (failed.load(std::memory_order_relaxed)) return;
          NotesMap::node_type node;
          if (!in.literal("{\"path\":") || !in.string(path)) {
            failed = true;
            return;
          }
          if (recycled) node = recycled->take(path, hint);
          if (node) {
            node.mapped().path = path;
          } else {
            NotesMap fresh;
            fresh.try_emplace(path).first->second.path = path;
            node = fresh.extract(fresh.begin());
          }
          if (!in.rest(node.mapped())) {
            failed = true;
            return;
          }
          // A path not after the last one is found by the insertion: it lands elsewhere, or
          // nowhere.
          const std::size_t before = slice.size();
          auto it = slice.insert(slice.end(), std::move(node));
          if (slice.size() == before || std::next(it) != slice.end()) {
            failed = true;
            return;
          }
          if (in.at(end)) break;
          if (!in.literal(",")) {
            failed = true;
            return;
          }
        }
        if (visit) visit(slice);
        read[s].store(true, std::memory_order_release);
        if (std::unique_lock lock(merging, std::try_to_lock); lock) merge_read_slices();
      },
      1);
  if (failed) return std::nullopt;
  std::lock_guard lock(merging);
  merge_read_slices();
  if (!in_order || merged != slices.size()) return std::nullopt;
  return notes;
}

}  // namespace korvel
