/*
 * Reads index records from JSON text straight into the record structs. The object readers take
 * their keys in any order, skip unknown ones and note the required ones as bits in `seen`; after
 * the object's end, the first bit not set becomes a "missing field" failure. The note reader calls
 * the heading, link and block id readers on the same JsonReader, so each must consume exactly its
 * own value for the next read to start in the right place.
 */
#include "index/record_reader.hpp"

#include <fmt/format.h>

namespace korvel {

namespace {

std::string missing_field(std::string_view name) {
  return fmt::format("missing field `{}`", name);
}

Status read_string_field(JsonReader& in, std::string& out) {
  return in.read_string(out);
}

Status read_string_list(JsonReader& in, std::vector<std::string>& out) {
  // Clearing first means that a key occurring twice leaves only its last list, not both joined.
  out.clear();
  return in.read_array([&]() -> Status {
    out.emplace_back();
    return in.read_string(out.back());
  });
}

Status read_optional_string(JsonReader& in, std::optional<std::string>& out) {
  // `null` and an empty string stay distinct: the first gives an empty optional, the second an
  // optional holding an empty string.
  if (in.read_null()) {
    out.reset();
    return {};
  }
  out.emplace();
  return in.read_string(*out);
}

}  // namespace

Result<Heading> read_heading(JsonReader& in) {
  Heading h;
  unsigned seen = 0;
  KV_CHECK(in.read_object([&](std::string_view key) -> Status {
    if (key == "level") {
      KV_TRY(v, in.read_u64());
      // Checked before the cast, which would otherwise turn 256 into level 0 without an error.
      if (v > 255) return fail(fmt::format("invalid value: integer `{}`, expected u8", v));
      h.level = static_cast<std::uint8_t>(v);
      seen |= 1;
    } else if (key == "text") {
      KV_CHECK(read_string_field(in, h.text));
      seen |= 2;
    } else if (key == "line") {
      KV_TRY(v, in.read_u64());
      h.line = v;
      seen |= 4;
    } else {
      // The unknown value still has to be consumed, or the reader would stand in front of it
      // instead of the next key.
      return in.skip_value();
    }
    return {};
  }));
  // With only "level" and "line" present, `seen` is 1 | 4 = 5; `5 & 2` is 0, so "text" is
  // reported.
  if (!(seen & 1)) return fail(missing_field("level"));
  if (!(seen & 2)) return fail(missing_field("text"));
  if (!(seen & 4)) return fail(missing_field("line"));
  return h;
}

Result<BlockId> read_block_id(JsonReader& in) {
  BlockId b;
  unsigned seen = 0;
  KV_CHECK(in.read_object([&](std::string_view key) -> Status {
    if (key == "id") {
      KV_CHECK(read_string_field(in, b.id));
      seen |= 1;
    } else if (key == "line") {
      KV_TRY(v, in.read_u64());
      b.line = v;
      seen |= 2;
    } else {
      return in.skip_value();
    }
    return {};
  }));
  if (!(seen & 1)) return fail(missing_field("id"));
  if (!(seen & 2)) return fail(missing_field("line"));
  return b;
}

Result<NoteLink> read_note_link(JsonReader& in) {
  NoteLink l;
  // The four texts wait in locals because the link takes them together in set_texts, while their
  // keys may come in any order.
  std::string raw, target;
  std::optional<std::string> subpath, alias;
  unsigned seen = 0;
  KV_CHECK(in.read_object([&](std::string_view key) -> Status {
    if (key == "raw") {
      KV_CHECK(read_string_field(in, raw));
      seen |= 1;
    } else if (key == "target") {
      KV_CHECK(read_string_field(in, target));
      seen |= 2;
    } else if (key == "subpath") {
      // The subpath and the alias set no bit: a missing key means the same as `null`.
      KV_CHECK(read_optional_string(in, subpath));
    } else if (key == "alias") {
      KV_CHECK(read_optional_string(in, alias));
    } else if (key == "embed") {
      KV_TRY(v, in.read_bool());
      l.embed = v;
      seen |= 4;
    } else if (key == "line") {
      KV_TRY(v, in.read_u64());
      l.line = v;
      seen |= 8;
    } else {
      return in.skip_value();
    }
    return {};
  }));
  if (!(seen & 1)) return fail(missing_field("raw"));
  if (!(seen & 2)) return fail(missing_field("target"));
  if (!(seen & 4)) return fail(missing_field("embed"));
  if (!(seen & 8)) return fail(missing_field("line"));
  // The link can refuse the texts, and the whole record then fails instead of carrying a link
  // without them.
  if (!l.set_texts(raw, target, subpath, alias)) return fail("invalid length");
  return l;
}

Result<NoteIndex> read_note_index(JsonReader& in) {
  NoteIndex n;
  unsigned seen = 0;
  KV_CHECK(in.read_object([&](std::string_view key) -> Status {
    if (key == "path") {
      KV_CHECK(read_string_field(in, n.path));
      seen |= 1;
    } else if (key == "title") {
      KV_CHECK(read_string_field(in, n.title));
      seen |= 2;
    } else if (key == "aliases") {
      KV_CHECK(read_string_list(in, n.aliases));
      seen |= 4;
    } else if (key == "tags") {
      KV_CHECK(read_string_list(in, n.tags));
      seen |= 8;
    } else if (key == "headings") {
      n.headings.clear();
      KV_CHECK(in.read_array([&]() -> Status {
        KV_TRY(h, read_heading(in));
        n.headings.push_back(std::move(h));
        return {};
      }));
      seen |= 16;
    } else if (key == "links") {
      n.links.clear();
      KV_CHECK(in.read_array([&]() -> Status {
        KV_TRY(l, read_note_link(in));
        n.links.push_back(std::move(l));
        return {};
      }));
      seen |= 32;
    } else if (key == "block_ids") {
      n.block_ids.clear();
      KV_CHECK(in.read_array([&]() -> Status {
        KV_TRY(b, read_block_id(in));
        n.block_ids.push_back(std::move(b));
        return {};
      }));
      seen |= 64;
    } else if (key == "mtime") {
      KV_TRY(v, in.read_u64());
      n.mtime = v;
      seen |= 128;
    } else if (key == "size") {
      KV_TRY(v, in.read_u64());
      n.size = v;
      seen |= 256;
    } else {
      return in.skip_value();
    }
    return {};
  }));
  static constexpr const char* kNames[] = {"path",  "title",     "aliases", "tags", "headings",
                                           "links", "block_ids", "mtime",   "size"};
  // Bit i belongs to kNames[i]: "links" sets 32, which is 1 << 5, and is name 5. A new required
  // field needs its bit, its name at the same position and a higher loop bound.
  for (unsigned i = 0; i < 9; ++i)
    if (!(seen & (1u << i))) return fail(missing_field(kNames[i]));
  return n;
}

Result<NoteIndex> read_note_index_text(std::string_view text) {
  JsonReader in(text);
  KV_TRY(note, read_note_index(in));
  // Whitespace may follow the record, but a second value or stray text after it is an error.
  in.skip_ws();
  if (!in.at_end()) return fail("trailing characters");
  return note;
}

}  // namespace korvel
