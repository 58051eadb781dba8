#pragma once
// The front end's files, Brotli-compressed, keyed by URL path (generated at build time).
#include <cstddef>
#include <span>
#include <string_view>

namespace korvel {

struct EmbeddedFile {
  std::string_view path;
  std::span<const unsigned char> brotli;
  std::size_t size;  // decompressed
};

std::span<const EmbeddedFile> embedded_files();

}  // namespace korvel
