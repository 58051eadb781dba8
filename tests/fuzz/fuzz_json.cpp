// Every reader of outside JSON on arbitrary bytes: the depth-limited parse, the strict reader,
// the vault registry, the settings file and the index cache (both its readers). None may crash or
// overflow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "index/build.hpp"
#include "index/cache.hpp"
#include "index/cache_reader.hpp"
#include "settings/file_json.hpp"
#include "util/json.hpp"
#include "util/json_strict.hpp"
#include "vault/registry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto free_form = korvel::parse_json_bounded<nlohmann::json>(text);
  auto ordered = korvel::parse_json_bounded<korvel::Json>(text);
  // Both forms accept the same texts.
  if (free_form.is_discarded() != ordered.is_discarded()) std::abort();
  if (!free_form.is_discarded()) (void)free_form.dump();
  (void)korvel::parse_json_strict(text);
  (void)korvel::parse_vaults(text);
  (void)korvel::parse_settings_json(text);
  auto strict_cache = korvel::parse_index_cache(text);
  // What the reader of the writer's own form takes, the strict reader takes alike.
  if (auto fast_cache = korvel::read_cache_in_writer_form(text))
    if (!strict_cache || *strict_cache != *fast_cache) std::abort();
  return 0;
}
