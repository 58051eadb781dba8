#pragma once
// The compact JSON writer of the index records: the cache file's text and the note lists of
// replies, byte for byte what the JSON library's dump of record_replies.hpp's values gives.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "index/records.hpp"

namespace korvel {

// Appends `text` as a JSON string: only the quotation mark, the backslash and characters below
// U+0020 are escaped (\b \t \n \f \r, else \u00xx); everything else is written as its bytes.
void write_json_string(std::string& out, std::string_view text);

// write_json_string for text that may hold invalid UTF-8 (a folder's name, a line of a file):
// invalid bytes are replaced by U+FFFD exactly as the JSON library's dump replaces them, so the
// text is the same whichever of the two wrote it.
void write_reply_string(std::string& out, std::string_view text);

void write_note_link(std::string& out, const NoteLink& link);
void write_note_index(std::string& out, const NoteIndex& note);
// A JSON array of the records, in the order given.
void write_note_index(std::string& out, std::span<const NoteIndex> notes);

// A text one thread is still writing while another reads the part of it that is done: the bytes
// of its buffer before `ready` are final and never written again.
class GrowingText {
 public:
  // The writer's side: the buffer, then the end of its finished part as it grows, then whether
  // the text was finished (false: it never will be, and a reader must not use what it got).
  void begin(const char* data);
  void ready(std::size_t end);
  void finish(bool complete);

  // The reader's side: waits until bytes from `from` on are done, or the text is finished. The
  // bytes [from, end of the finished part), empty once the whole text has been read, nothing
  // when the writer gave up.
  std::optional<std::string_view> next(std::size_t from) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  const char* data_ = nullptr;
  std::size_t ready_ = 0;
  bool finished_ = false, complete_ = false;
};

// The records of a map as one JSON array in map order, written on all cores: the note lists of
// replies and the cache file's "notes". `before` and `after` are written around it in the same
// buffer. With `growing`, the buffer's finished beginning is told as the slices are written (it is
// not told that the text is finished: the caller does that).
std::string note_list_text(const NotesMap& notes, std::string_view before = {},
                           std::string_view after = {}, GrowingText* growing = nullptr);

}  // namespace korvel
