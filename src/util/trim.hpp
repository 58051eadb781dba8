#pragma once
#include <string>
#include <string_view>

namespace korvel {

// `text` without Unicode white space (the White_Space property) at either end. Invalid UTF-8
// is replaced by U+FFFD first.
std::string trim_unicode_space(std::string_view text);

// `text` without ASCII white space (space, tab, line feed, carriage return, form feed, vertical
// tab) at either end: the trimming of configured URLs and of peers' line-based answers.
std::string_view trim_ascii_space(std::string_view text);

}  // namespace korvel
