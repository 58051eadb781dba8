// The "kvlasset" scheme: "kvlasset://vault/" and one percent-encoded vault-relative path. Every
// failure is the same empty 404, so the page learns nothing about what is outside the vault.
#include "commands/assets.hpp"

#include <algorithm>

#include "util/file_io.hpp"
#include "util/path_text.hpp"
#include "util/text.hpp"
#include "vault/paths.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "kvlasset://vault/";

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Decodes in a single pass: "a%20b" becomes "a b", while "%2541" becomes "%41" and is not decoded
// again. An escape that is cut short or has a wrong digit, such as "%2" or "%zz", stays as
// written.
std::string percent_decode(std::string_view encoded) {
  std::string bytes;
  bytes.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size()) {
      int high = hex_value(encoded[i + 1]);
      int low = hex_value(encoded[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    bytes += encoded[i];
  }
  return to_valid_utf8(bytes);
}

// Expects the extension without its dot, in any letter case; one not in the table gets the general
// binary type.
std::string_view mime_for_extension(std::string_view extension) {
  std::string lower = to_lower_full(extension);
  struct Type {
    std::string_view ext, mime;
  };
  static constexpr Type kTypes[] = {
      {"png", "image/png"},   {"jpg", "image/jpeg"},   {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},   {"webp", "image/webp"},  {"svg", "image/svg+xml"},
      {"bmp", "image/bmp"},   {"ico", "image/x-icon"}, {"pdf", "application/pdf"},
      {"avif", "image/avif"},
  };
  for (const auto& type : kTypes)
    if (lower == type.ext) return type.mime;
  return "application/octet-stream";
}

// The 404 comes from the default status of AssetResponse.
AssetResponse not_found_response() {
  return AssetResponse{};
}

// Checks the URL and the decoded path before taking the vault lock, so a malformed request never
// waits for it. The lock is then held until the response is built, file read included.
AssetResponse serve_vault_asset(App& app, std::string_view url) {
  if (url.size() < kPrefix.size() || !url.starts_with(kPrefix)) return not_found_response();
  std::string rel = percent_decode(url.substr(kPrefix.size()));
  // The path rules of safe_join, on the text alone.
  if (!safe_join(fs::path(), rel)) return not_found_response();

  auto vault = app.state().vault.lock();
  if (vault.broken() || !vault->has_value()) return not_found_response();
  // A reference into the guarded state, valid only while the lock is held.
  const fs::path& root = (*vault)->root;
  auto joined = safe_join(root, rel);
  if (!joined) return not_found_response();
  // Both containment tests: component by component, and as lower-cased text.
  auto [root_end, joined_at] =
      std::mismatch(root.begin(), root.end(), joined->begin(), joined->end());
  // A root written with a trailing slash, such as "/v/", ends in an empty component. Against
  // "/v/a.png" the mismatch stops there, and that still counts as inside. The component test also
  // tells "/v2/a.png" from root "/v", which the text prefix below would let through.
  bool inside_by_components =
      root_end == root.end() || (std::next(root_end) == root.end() && root_end->empty());
  std::string root_text = to_lower_full(to_valid_utf8(root.native()));
  std::string joined_text = to_lower_full(to_valid_utf8(joined->native()));
  if (!inside_by_components || !joined_text.starts_with(root_text)) return not_found_response();

  auto bytes = io::read_bytes(*joined);
  if (!bytes) return not_found_response();

  std::string name = to_valid_utf8(joined->filename().native());
  auto extension = split_name(name).extension;
  AssetResponse response;
  response.status = 200;
  response.headers = {
      {"Content-Type", std::string(mime_for_extension(extension.value_or("")))},
      {"Cache-Control", "max-age=300"},
      {"Access-Control-Allow-Origin", "*"},
  };
  response.body.assign(bytes->begin(), bytes->end());
  return response;
}

}  // namespace korvel
