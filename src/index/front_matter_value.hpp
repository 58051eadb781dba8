#pragma once
// What the two front-matter readers share: the value of a YAML node after core-schema
// resolution, and the steps before and after the reading.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "index/front_matter.hpp"

namespace korvel::front_matter {

// A generic YAML value after core-schema resolution.
struct YValue {
  enum class Kind { Null, String, Number, Bool, Sequence, Mapping };
  Kind kind = Kind::Null;
  std::string text;  // string contents, a number's decimal text, "true"/"false"
  std::vector<YValue> items;
  std::vector<std::pair<YValue, YValue>> members;

  bool operator==(const YValue&) const = default;
};

using Members = std::vector<std::pair<YValue, YValue>>;

// The keys of one mapping as it is read, so that a repeated key is found in constant time on
// average rather than by comparing it with every key before it (a front matter may hold
// hundreds of thousands of keys).
class KeyIndex {
 public:
  // Whether `key` equals the key of one of `members`, which holds every key asked about before
  // (each appended after its question); the caller appends `key` next.
  bool repeats(const Members& members, const YValue& key);

 private:
  std::unordered_multimap<std::size_t, std::size_t> by_hash_;  // hash -> index in members
};

// Resolves a plain scalar by the YAML 1.2 core schema.
YValue resolve_plain(const std::string& s);

// The aliases and tags of a document's value (empty unless it is a mapping).
FrontMatterValues values_of(const YValue& doc);

// YAML reads CR LF and a lone CR as line breaks, and each as one line feed; both readers read
// the text with its breaks made line feeds.
std::string_view with_line_feeds(std::string_view yaml, std::string& storage);

}  // namespace korvel::front_matter
