#include "commands/assets.hpp"

namespace korvel {

AssetResponse serve_vault_asset(App&, std::string_view) {
  return AssetResponse{};
}

}  // namespace korvel
