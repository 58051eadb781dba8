/*
 * Takes path and name texts apart without copying: the results view the caller's text, which must
 * outlive them.
 */
#include "util/path_text.hpp"

namespace korvel {

std::optional<std::string_view> file_name_of(std::string_view path) {
  std::optional<std::string_view> last;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(pos, end - pos);
    if (!part.empty() && part != ".") last = part;
    // After the last part this is size() + 1, which ends the loop.
    pos = end + 1;
  }
  if (last && *last == "..") return std::nullopt;
  return last;
}

NameParts split_name(std::string_view name) {
  if (name == "..") return {name, std::nullopt};
  // "a.b.c" gives "a.b" and "c"; ".x" stays whole.
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace korvel
