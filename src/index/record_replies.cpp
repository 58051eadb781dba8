/*
 * Turns index records into Json values for callers that need a value and not text. ObjectBuilder
 * appends key and value pairs to an object in call order and then gives the object up; the link,
 * note and list functions nest such objects in arrays reserved to their final length. The keys and
 * their order match those of the text writer in record_writer.cpp.
 */
#include "index/record_replies.hpp"

namespace korvel {

namespace {

Json optional_json(std::optional<std::string_view> value) {
  // An absent value becomes `null`, so the key is present in either case.
  return value ? Json(*value) : Json(nullptr);
}

// Objects are filled in declaration order without the per-key lookup of operator[]: the keys are
// known to be distinct.
class ObjectBuilder {
 public:
  explicit ObjectBuilder(std::size_t keys) { members_.reserve(keys); }
  template <class V>
  ObjectBuilder& add(const char* key, V&& value) {
    // Appending to the underlying vector skips the search for an equal key, so adding the same key
    // twice would store it twice.
    base().emplace_back(key, Json(std::forward<V>(value)));
    return *this;
  }
  // Moves the members out, so the builder is spent afterwards.
  Json take() { return Json(std::move(members_)); }

 private:
  using Base = std::vector<std::pair<const std::string, Json>>;
  // This relies on object_t deriving from a vector of pairs; an object type based on a tree or
  // hash map would not fit the cast.
  Base& base() { return static_cast<Base&>(members_); }
  Json::object_t members_;
};

Json string_list_json(const std::vector<std::string>& items) {
  Json::array_t list;
  list.reserve(items.size());
  for (const auto& item : items) list.emplace_back(item);
  return Json(std::move(list));
}

}  // namespace

Json note_link_json(const NoteLink& link) {
  return ObjectBuilder(6)
      .add("raw", link.raw())
      .add("target", link.target())
      .add("subpath", optional_json(link.subpath()))
      .add("alias", optional_json(link.alias()))
      .add("embed", link.embed)
      .add("line", link.line)
      .take();
}

Json note_index_json(const NoteIndex& note) {
  Json::array_t headings;
  headings.reserve(note.headings.size());
  for (const auto& h : note.headings)
    headings.push_back(
        ObjectBuilder(3).add("level", h.level).add("text", h.text).add("line", h.line).take());
  Json::array_t links;
  links.reserve(note.links.size());
  for (const auto& l : note.links) links.push_back(note_link_json(l));
  Json::array_t blocks;
  blocks.reserve(note.block_ids.size());
  for (const auto& b : note.block_ids)
    blocks.push_back(ObjectBuilder(2).add("id", b.id).add("line", b.line).take());
  return ObjectBuilder(9)
      .add("path", note.path)
      .add("title", note.title)
      .add("aliases", string_list_json(note.aliases))
      .add("tags", string_list_json(note.tags))
      .add("headings", std::move(headings))
      .add("links", std::move(links))
      .add("block_ids", std::move(blocks))
      .add("mtime", note.mtime)
      .add("size", note.size)
      .take();
}

Json note_list_json(std::span<const NoteIndex> notes) {
  Json::array_t list;
  list.reserve(notes.size());
  for (const auto& note : notes) list.push_back(note_index_json(note));
  return Json(std::move(list));
}

}  // namespace korvel
