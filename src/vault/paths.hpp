#pragma once
// The path rules of the open vault: joining a vault-relative path safely, turning an absolute
// path back into a vault-relative one, free names, safe file names and file kinds.
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace korvel {

// `rel` joined under `root`, or "非法路径：" and the quoted path when `rel` is absolute or has a
// root, drive or ".." part (backslash and slash both separate).
Result<std::filesystem::path> safe_join(const std::filesystem::path& root, std::string_view rel);
std::string invalid_path_error(std::string_view rel);
// `text` as a double-quoted literal with escapes.
std::string quoted_literal(std::string_view text);

// The vault-relative form of `path` with "/" separators; `path` unchanged when outside `root`.
std::string vault_rel_path(const std::filesystem::path& root, const std::filesystem::path& path);

// `path` when nothing exists there, else the first free "stem N.ext" for N = 2..999.
Result<std::filesystem::path> unique_path(const std::filesystem::path& path);

// A non-empty name with the nine reserved characters replaced and the ends cleaned.
std::string sanitize_file_name(std::string_view name);

// "md", "canvas", "graph", "image" or "other", from the last path component.
std::string_view file_kind(std::string_view name);

}  // namespace korvel
