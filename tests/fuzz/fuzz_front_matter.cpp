// Front matter on arbitrary bytes through both readers: no crash, no input may cost more than
// its anchors and aliases are allowed to copy (the run's memory and time limits catch a bomb that
// gets through), and a front matter of UTF-8 text gives only UTF-8 texts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "index/front_matter.hpp"
#include "util/text.hpp"

namespace {

void check_utf8(const korvel::FrontMatterValues& values) {
  for (const auto* list : {&values.aliases, &values.tags})
    for (const auto& text : *list)
      if (!korvel::is_valid_utf8(text)) {
        std::fprintf(stderr, "a front matter of UTF-8 text gave a text that is not UTF-8\n");
        std::abort();
      }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view yaml(reinterpret_cast<const char*>(data), size);
  korvel::FrontMatterValues fast = korvel::read_front_matter(yaml);
  korvel::FrontMatterValues general = korvel::read_front_matter_general(yaml);
  if (korvel::is_valid_utf8(yaml)) {
    check_utf8(fast);
    check_utf8(general);
  }
  return 0;
}
