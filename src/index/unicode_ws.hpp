#pragma once
// The index's white space (the one trimming, util/trim.hpp) and counts of UTF-8 text.
#include <cstddef>
#include <string_view>

#include "util/trim.hpp"

namespace korvel {

// Number of Unicode scalar values in valid UTF-8 text, and the byte length of its first `n`.
std::size_t utf8_length(std::string_view text);
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t n);

}  // namespace korvel
