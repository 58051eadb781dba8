#pragma once
// Path texts taken apart the way the program names things: "/" separates, trailing separators
// and "." parts do not count.
#include <optional>
#include <string_view>

namespace korvel {

// The last normal component of a path text ("b" for "/a/b/"); none for "/", "." or a text
// ending in "..".
std::optional<std::string_view> file_name_of(std::string_view path);

struct NameParts {
  std::string_view stem;
  // What follows the last "." (possibly empty, for "a."); none when the only "." leads.
  std::optional<std::string_view> extension;
};
NameParts split_name(std::string_view name);

}  // namespace korvel
