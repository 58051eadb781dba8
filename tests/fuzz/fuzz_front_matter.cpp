// Front matter on arbitrary bytes through both readers: no crash, and no input may cost more
// than its anchors and aliases are allowed to copy (the run's memory and time limits catch a
// bomb that gets through).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "index/front_matter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view yaml(reinterpret_cast<const char*>(data), size);
  (void)korvel::read_front_matter(yaml);
  (void)korvel::read_front_matter_general(yaml);
  return 0;
}
