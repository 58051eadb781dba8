#pragma once
// The aliases and tags of a note's front matter, read by the YAML 1.2 core schema.
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

struct FrontMatterValues {
  std::vector<std::string> aliases;
  std::vector<std::string> tags;
};

// Empty lists when the text is not exactly one YAML document holding a mapping (bad syntax,
// duplicate keys, a second document, or another kind of value).
FrontMatterValues read_front_matter(std::string_view yaml);
// The same through the general YAML parser alone (the other takes a shortcut for the common
// simple shape; tests compare the two).
FrontMatterValues read_front_matter_general(std::string_view yaml);

}  // namespace korvel
