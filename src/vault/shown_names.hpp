#pragma once
// Paths as the listings show them, checked against the names on the disk. A name whose bytes are
// not UTF-8 is shown with U+FFFD in their place, and a backslash in a name is shown as "/"; the
// shown path then names another file (or none), so a command handed it back would read or write
// a file the page never showed.
#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace korvel {

// `safe_join`(root, rel), refused when a part of `rel` that does not exist under its own name is
// the shown form of an entry whose real name the text cannot hold. Parts that exist as given
// pass without a folder being read.
Result<std::filesystem::path> join_shown_path(const std::filesystem::path& root,
                                              std::string_view rel);

// The error for such a path.
std::string unshowable_name_error(std::string_view rel);

}  // namespace korvel
