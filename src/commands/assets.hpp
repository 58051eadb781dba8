#pragma once
// The "kvlasset" scheme: serves files of the open vault to the page.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.hpp"

namespace korvel {

struct AssetResponse {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// The file named by a "kvlasset://vault/…" URL with its media type, or the empty 404.
AssetResponse serve_vault_asset(App& app, std::string_view url);

// "%" and two hexadecimal digits become that byte; the result is read as UTF-8 with invalid
// sequences replaced.
std::string percent_decode(std::string_view encoded);
std::string_view mime_for_extension(std::string_view extension);
AssetResponse not_found_response();

}  // namespace korvel
