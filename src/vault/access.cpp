/*
 * Looks at the disk on each call; a failed stat and a non-folder give the same error.
 */
#include "vault/access.hpp"

#include <fmt/format.h>

#include "util/file_io.hpp"
#include "util/text.hpp"

namespace korvel {

Status vault_root_present(const VaultState& vault) {
  if (auto st = io::stat_of(vault.root); st && S_ISDIR(st->st_mode)) return {};
  return fail(
      fmt::format("知识库文件夹已不存在（被移动或删除）：{}", to_valid_utf8(vault.root.native())));
}

}  // namespace korvel
