#pragma once
// What the two front-matter readers share: the value of a YAML node after core-schema
// resolution, and the steps before and after the reading.
#include <string>
#include <string_view>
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

// Resolves a plain scalar by the YAML 1.2 core schema.
YValue resolve_plain(const std::string& s);

// The aliases and tags of a document's value (empty unless it is a mapping).
FrontMatterValues values_of(const YValue& doc);

// YAML reads CR LF and a lone CR as line breaks, and each as one line feed; both readers read
// the text with its breaks made line feeds.
std::string_view with_line_feeds(std::string_view yaml, std::string& storage);

}  // namespace korvel::front_matter
