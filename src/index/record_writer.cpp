#include "index/record_writer.hpp"

#include <charconv>
#include <cstring>

#include "platform/allocator.hpp"
#include "util/json.hpp"
#include "util/parallel_for.hpp"
#include "util/text.hpp"

namespace korvel {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void write_u64(std::string& out, std::uint64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

void write_string_list(std::string& out, const std::vector<std::string>& items) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    write_json_string(out, items[i]);
  }
  out += ']';
}

void write_optional(std::string& out, const std::optional<std::string>& value) {
  if (value)
    write_json_string(out, *value);
  else
    out += "null";
}

}  // namespace

void write_json_string(std::string& out, std::string_view text) {
  out += '"';
  const char* p = text.data();
  const char* end = p + text.size();
  const char* run = p;
  for (; p != end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(run, p);
    run = p + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(escape, 6);
      }
    }
  }
  out.append(run, end);
  out += '"';
}

void write_reply_string(std::string& out, std::string_view text) {
  if (is_valid_utf8(text))
    write_json_string(out, text);
  else
    out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void write_note_link(std::string& out, const NoteLink& link) {
  out += "{\"raw\":";
  write_json_string(out, link.raw);
  out += ",\"target\":";
  write_json_string(out, link.target);
  out += ",\"subpath\":";
  write_optional(out, link.subpath);
  out += ",\"alias\":";
  write_optional(out, link.alias);
  out += link.embed ? ",\"embed\":true,\"line\":" : ",\"embed\":false,\"line\":";
  write_u64(out, link.line);
  out += '}';
}

void write_note_index(std::string& out, const NoteIndex& note) {
  out += "{\"path\":";
  write_json_string(out, note.path);
  out += ",\"title\":";
  write_json_string(out, note.title);
  out += ",\"aliases\":";
  write_string_list(out, note.aliases);
  out += ",\"tags\":";
  write_string_list(out, note.tags);
  out += ",\"headings\":[";
  for (std::size_t i = 0; i < note.headings.size(); ++i) {
    const Heading& h = note.headings[i];
    out += i ? ",{\"level\":" : "{\"level\":";
    write_u64(out, h.level);
    out += ",\"text\":";
    write_json_string(out, h.text);
    out += ",\"line\":";
    write_u64(out, h.line);
    out += '}';
  }
  out += "],\"links\":[";
  for (std::size_t i = 0; i < note.links.size(); ++i) {
    if (i) out += ',';
    write_note_link(out, note.links[i]);
  }
  out += "],\"block_ids\":[";
  for (std::size_t i = 0; i < note.block_ids.size(); ++i) {
    out += i ? ",{\"id\":" : "{\"id\":";
    write_json_string(out, note.block_ids[i].id);
    out += ",\"line\":";
    write_u64(out, note.block_ids[i].line);
    out += '}';
  }
  out += "],\"mtime\":";
  write_u64(out, note.mtime);
  out += ",\"size\":";
  write_u64(out, note.size);
  out += '}';
}

void write_note_index(std::string& out, std::span<const NoteIndex> notes) {
  out += '[';
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (i) out += ',';
    write_note_index(out, notes[i]);
  }
  out += ']';
}

std::string note_list_text(const NotesMap& notes, std::string_view before, std::string_view after) {
  // Slices of the map are written on all cores and joined in map order.
  std::vector<const NoteIndex*> order;
  order.reserve(notes.size());
  for (const auto& [path, note] : notes) order.push_back(&note);
  constexpr std::size_t kSlice = 256;
  std::size_t slices = (order.size() + kSlice - 1) / kSlice;
  // The slices' buffers are allocated here, on the calling thread, not by whichever worker
  // writes each: every list of the same map then takes the same blocks of this thread's memory
  // again, where the workers' shares would let each worker's memory grow to the most it ever took.
  std::vector<std::string> parts(slices);
  for (std::size_t s = 0; s < slices; ++s)
    parts[s].reserve((std::min(order.size(), (s + 1) * kSlice) - s * kSlice) * 1536);
  parallel_for(
      slices,
      [&](std::size_t s) {
        std::string& out = parts[s];
        std::size_t end = std::min(order.size(), (s + 1) * kSlice);
        for (std::size_t i = s * kSlice; i < end; ++i) {
          if (i) out += ',';
          write_note_index(out, *order[i]);
        }
      },
      2);
  std::size_t total = before.size() + 2 + after.size();
  for (const auto& part : parts) total += part.size();
  std::string out;
  // One byte to spare: a reply's envelope closes after the text without moving it.
  out.reserve(total + 1);
  platform::prefer_large_pages(out.data(), out.capacity());
  out += before;
  out += '[';
  for (const auto& part : parts) out += part;
  out += ']';
  out += after;
  return out;
}

}  // namespace korvel
