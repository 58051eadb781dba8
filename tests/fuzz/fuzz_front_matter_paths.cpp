// The direct reader of simple front matter and the general YAML parser must agree on every
// input; a difference ends the run with the input that shows it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "index/front_matter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view yaml(reinterpret_cast<const char*>(data), size);
  korvel::FrontMatterValues fast = korvel::read_front_matter(yaml);
  korvel::FrontMatterValues general = korvel::read_front_matter_general(yaml);
  if (fast.tags != general.tags || fast.aliases != general.aliases) {
    std::fprintf(stderr, "the two front matter readers disagree\n");
    std::abort();
  }
  return 0;
}
