#pragma once
// The "kvlasset" scheme: serves files of the open vault to the page.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app.hpp"

namespace korvel {

struct AssetResponse {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

AssetResponse serve_vault_asset(App& app, std::string_view url);

}  // namespace korvel
