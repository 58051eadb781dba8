/*
 * Writes index records as compact JSON through one set of templates whose output is a string, a
 * byte counter or a raw cursor. For a whole map, slices of records are measured in parallel, their
 * lengths are summed to offsets, and the slices are written in parallel into one buffer of exactly
 * that size. Meanwhile a frontier publishes the finished beginning through GrowingText, where
 * another thread can wait for it and read it before the last slice is done.
 */
#include "index/record_writer.hpp"

#include <charconv>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/allocator.hpp"
#include "util/json.hpp"
#include "util/parallel_for.hpp"
#include "util/text.hpp"

namespace korvel {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Where the writer puts its text: a growing string, a counter that only measures it, or a
// cursor into a buffer already sized for it. The three share the writer below, so that a
// measured record is exactly as long as the written one.
struct StringOut {
  std::string& s;
  void put(char c) { s.push_back(c); }
  void put(const char* p, std::size_t n) { s.append(p, n); }
};

struct CountOut {
  std::size_t n = 0;
  void put(char) { ++n; }
  void put(const char*, std::size_t count) { n += count; }
};

struct CursorOut {
  // There is no bounds check: the space must have been measured with CountOut over the same
  // records, unchanged since.
  char* p;
  void put(char c) { *p++ = c; }
  void put(const char* from, std::size_t n) {
    std::memcpy(p, from, n);
    p += n;
  }
};

template <class Out, std::size_t N>
void lit(Out& out, const char (&text)[N]) {
  // N counts the terminating zero, which must not reach the output: "null" has N = 5 and puts 4
  // bytes.
  out.put(text, N - 1);
}

template <class Out>
void u64(Out& out, std::uint64_t value) {
  // The largest 64-bit value has 20 digits, so to_chars always finds room and `ec` needs no check.
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.put(buffer, static_cast<std::size_t>(end - buffer));
}

template <class Out>
void json_string(Out& out, std::string_view text) {
  out.put('"');
  const char* p = text.data();
  const char* end = p + text.size();
  // `run` marks the first byte not yet put, so plain stretches go out in one call. For `a"b` the
  // loop puts `a`, then the escaped quote, and the call after the loop puts `b`.
  const char* run = p;
  for (; p != end; ++p) {
    // Without the unsigned cast, bytes from 0x80 up could be negative where char is signed, and
    // UTF-8 text would be taken for control characters.
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.put(run, static_cast<std::size_t>(p - run));
    run = p + 1;
    switch (c) {
      case '"':
        lit(out, "\\\"");
        break;
      case '\\':
        lit(out, "\\\\");
        break;
      case '\b':
        lit(out, "\\b");
        break;
      case '\t':
        lit(out, "\\t");
        break;
      case '\n':
        lit(out, "\\n");
        break;
      case '\f':
        lit(out, "\\f");
        break;
      case '\r':
        lit(out, "\\r");
        break;
      default: {
        char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.put(escape, 6);
      }
    }
  }
  out.put(run, static_cast<std::size_t>(end - run));
  out.put('"');
}

template <class Out>
void string_list(Out& out, const std::vector<std::string>& items) {
  out.put('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.put(',');
    json_string(out, items[i]);
  }
  out.put(']');
}

template <class Out>
void optional_string(Out& out, std::optional<std::string_view> value) {
  if (value)
    json_string(out, *value);
  else
    lit(out, "null");
}

template <class Out>
void note_link(Out& out, const NoteLink& link) {
  lit(out, "{\"raw\":");
  json_string(out, link.raw());
  lit(out, ",\"target\":");
  json_string(out, link.target());
  lit(out, ",\"subpath\":");
  optional_string(out, link.subpath());
  lit(out, ",\"alias\":");
  optional_string(out, link.alias());
  if (link.embed)
    lit(out, ",\"embed\":true,\"line\":");
  else
    lit(out, ",\"embed\":false,\"line\":");
  u64(out, link.line);
  out.put('}');
}

// Empty lists are written as `[]` and not left out, because read_note_index fails on any of the
// nine keys that is missing.
template <class Out>
void note_index(Out& out, const NoteIndex& note) {
  lit(out, "{\"path\":");
  json_string(out, note.path);
  lit(out, ",\"title\":");
  json_string(out, note.title);
  lit(out, ",\"aliases\":");
  string_list(out, note.aliases);
  lit(out, ",\"tags\":");
  string_list(out, note.tags);
  lit(out, ",\"headings\":[");
  for (std::size_t i = 0; i < note.headings.size(); ++i) {
    const Heading& h = note.headings[i];
    if (i) out.put(',');
    lit(out, "{\"level\":");
    u64(out, h.level);
    lit(out, ",\"text\":");
    json_string(out, h.text);
    lit(out, ",\"line\":");
    u64(out, h.line);
    out.put('}');
  }
  lit(out, "],\"links\":[");
  for (std::size_t i = 0; i < note.links.size(); ++i) {
    if (i) out.put(',');
    note_link(out, note.links[i]);
  }
  lit(out, "],\"block_ids\":[");
  for (std::size_t i = 0; i < note.block_ids.size(); ++i) {
    if (i) out.put(',');
    lit(out, "{\"id\":");
    json_string(out, note.block_ids[i].id);
    lit(out, ",\"line\":");
    u64(out, note.block_ids[i].line);
    out.put('}');
  }
  lit(out, "],\"mtime\":");
  u64(out, note.mtime);
  lit(out, ",\"size\":");
  u64(out, note.size);
  out.put('}');
}

// The records order[first, last) as list elements, each but the list's first after a comma.
template <class Out>
void list_slice(Out& out, const std::vector<const NoteIndex*>& order, std::size_t first,
                std::size_t last) {
  for (std::size_t i = first; i < last; ++i) {
    // `i` counts through the whole list, not the slice: the slice starting at record 256 opens
    // with a comma, so slices placed end to end need nothing between them.
    if (i) out.put(',');
    note_index(out, *order[i]);
  }
}

}  // namespace

void write_json_string(std::string& out, std::string_view text) {
  StringOut sink{out};
  json_string(sink, text);
}

void write_reply_string(std::string& out, std::string_view text) {
  // Text that is not valid UTF-8 goes through the JSON library, which puts replacement characters
  // for the bad bytes; json_string would copy them unchanged.
  if (is_valid_utf8(text))
    write_json_string(out, text);
  else
    out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void write_note_link(std::string& out, const NoteLink& link) {
  StringOut sink{out};
  note_link(sink, link);
}

void write_note_index(std::string& out, const NoteIndex& note) {
  StringOut sink{out};
  note_index(sink, note);
}

void write_note_index(std::string& out, std::span<const NoteIndex> notes) {
  out += '[';
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (i) out += ',';
    write_note_index(out, notes[i]);
  }
  out += ']';
}

// Wakes nobody, since a waiting reader also needs ready bytes; ready() does that.
void GrowingText::begin(const char* data) {
  std::lock_guard lock(mutex_);
  data_ = data;
}

void GrowingText::ready(std::size_t end) {
  {
    std::lock_guard lock(mutex_);
    ready_ = end;
  }
  changed_.notify_all();
}

void GrowingText::finish(bool complete) {
  {
    std::lock_guard lock(mutex_);
    // The first call decides the outcome, and later ones change nothing. note_list_text does not
    // call finish, so whoever passes the GrowingText must, or a reader that has taken everything
    // keeps waiting.
    if (finished_) return;
    finished_ = true;
    complete_ = complete;
  }
  changed_.notify_all();
}

std::optional<std::string_view> GrowingText::next(std::size_t from) const {
  std::unique_lock lock(mutex_);
  // Three results are possible: nothing if the text ended incomplete, even when unread bytes are
  // ready; an empty view if it is finished and `from` is at its end; otherwise the bytes from
  // `from` on. With 500 bytes ready and `from` 200, the view has 300. It points into the writer's
  // buffer and holds only as long as that does.
  changed_.wait(lock, [&] { return finished_ || (data_ && ready_ > from); });
  if (finished_ && !complete_) return std::nullopt;
  if (ready_ <= from) return std::string_view();
  return std::string_view(data_ + from, ready_ - from);
}

namespace {

// The finished beginning of a list whose slices are written in any order: it ends where the
// first slice not yet written begins.
class SliceFrontier {
 public:
  // `offsets` has one entry more than there are slices, the last being the end of the last slice.
  // It is kept by reference and must outlive the frontier.
  SliceFrontier(GrowingText* growing, const std::vector<std::size_t>& offsets)
      : growing_(growing), offsets_(offsets), done_(offsets.size() - 1, false) {}

  void written(std::size_t slice) {
    if (!growing_) return;
    std::lock_guard lock(mutex_);
    done_[slice] = true;
    const std::size_t before = next_;
    while (next_ < done_.size() && done_[next_]) ++next_;
    // If slices 1 and 2 finish first, nothing is published; when slice 0 follows, next_ goes from
    // 0 to 3 and offsets_[3] is announced. The call is made under the mutex so that ends reach the
    // GrowingText in rising order.
    if (next_ != before) growing_->ready(offsets_[next_]);
  }

 private:
  GrowingText* growing_;
  const std::vector<std::size_t>& offsets_;
  std::vector<bool> done_;
  std::size_t next_ = 0;
  std::mutex mutex_;
};

}  // namespace

std::string note_list_text(const NotesMap& notes, std::string_view before, std::string_view after,
                           GrowingText* growing) {
  std::vector<const NoteIndex*> order;
  order.reserve(notes.size());
  // These are pointers into the map, which must not change until the text is written.
  for (const auto& [path, note] : notes) order.push_back(&note);
  // The list is measured first, slice by slice on all cores, and then each slice is written
  // straight to its place in the one buffer: the text is held once, never in slices and again
  // joined (for a large vault each copy is as large as its cache file).
  constexpr std::size_t kSlice = 256;
  // Rounded up: 600 notes make 3 slices, the last with 88. An empty map makes none, and the
  // brackets end up side by side.
  const std::size_t slices = (order.size() + kSlice - 1) / kSlice;
  auto slice_end = [&](std::size_t s) { return std::min(order.size(), (s + 1) * kSlice); };
  std::vector<std::size_t> offsets(slices + 1);
  parallel_for(
      slices,
      [&](std::size_t s) {
        CountOut count;
        list_slice(count, order, s * kSlice, slice_end(s));
        // Each task stores its length in an element of its own, so no lock is needed; the running
        // sum below turns lengths into positions.
        offsets[s + 1] = count.n;
      },
      2);
  offsets[0] = before.size() + 1;
  // With 10 bytes before the list and slices of 100 and 50 bytes, the offsets become 11, 111 and
  // 161, and the closing bracket goes to 161.
  for (std::size_t s = 0; s < slices; ++s) offsets[s + 1] += offsets[s];
  const std::size_t total = offsets[slices] + 1 + after.size();
  std::string out;
  // One byte to spare: a reply's envelope closes after the text without moving it.
  out.reserve(total + 1);
  platform::prefer_large_pages(out.data(), out.capacity());
  // Avoids filling the buffer with zeros before it is written. The size fits the capacity reserved
  // above, so `text` is already the place where the string stays while readers look at it.
  out.resize_and_overwrite(total, [&](char* text, std::size_t n) {
    std::memcpy(text, before.data(), before.size());
    text[before.size()] = '[';
    if (growing) {
      growing->begin(text);
      growing->ready(offsets[0]);
    }
    SliceFrontier frontier(growing, offsets);
    parallel_for(
        slices,
        [&](std::size_t s) {
          CursorOut cursor{text + offsets[s]};
          list_slice(cursor, order, s * kSlice, slice_end(s));
          frontier.written(s);
        },
        2);
    text[offsets[slices]] = ']';
    std::memcpy(text + offsets[slices] + 1, after.data(), after.size());
    // The frontier stops at the end of the last slice, so the closing bracket and `after` are
    // announced here, once they are written.
    if (growing) growing->ready(n);
    return n;
  });
  return out;
}

}  // namespace korvel
