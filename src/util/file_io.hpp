#pragma once
// File operations that report the operating system's message as text, for the commands to put
// behind their own prefixes. A path holding a NUL byte is refused instead of being cut short.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "util/result.hpp"

namespace korvel::io {

// The system's message for an error number, with the number: "No such file or directory (os
// error 2)".
std::string error_text(int errnum);
std::string error_text(const std::error_code& ec);

// The message for a path that holds a NUL byte.
inline constexpr const char* kNulInPath = "file name contained an unexpected NUL byte";
bool has_nul(const std::filesystem::path& path);

// Metadata, following links (`stat_of`) or of the entry itself (`lstat_of`); nullopt when it
// cannot be read.
std::optional<struct stat> stat_of(const std::filesystem::path& path);
std::optional<struct stat> lstat_of(const std::filesystem::path& path);
Result<struct stat> stat_or_error(const std::filesystem::path& path);
bool exists(const std::filesystem::path& path);

// The message for a path that names a pipe, device or socket where a file is read.
inline constexpr const char* kNotRegularFile = "not a regular file";

// The whole content of a regular file (links followed); anything else is refused without
// waiting on it.
Result<std::string> read_bytes(const std::filesystem::path& path);
// The file's content, refused when it is not valid UTF-8.
Result<std::string> read_text(const std::filesystem::path& path);

// Creates or truncates the file and writes `data`.
Status write_bytes(const std::filesystem::path& path, std::string_view data);
// Creates the file, failing when anything exists under that name (links included).
Status write_new(const std::filesystem::path& path, std::string_view data);
// Writes `data` to a hidden temporary file beside `path` and renames it over `path`, so the file
// holds either the old or the new content. An existing file keeps its permission bits; a link
// is written through to the file it names.
Status replace_file(const std::filesystem::path& path, std::string_view data);
// The hidden name pattern of those temporary files: "." + prefix + random + ".tmp".
inline constexpr std::string_view kTempPrefix = ".korvel-";

Status create_dirs(const std::filesystem::path& path);
Status rename(const std::filesystem::path& from, const std::filesystem::path& to);
// Copies a regular file; `replace` allows an existing target to be overwritten.
Status copy_file(const std::filesystem::path& from, const std::filesystem::path& to, bool replace);
// Keeps the regular file `path` under the first free name of "<stem>.json", "<stem>.2.json", ...
// in its folder (a hard link, or a copy where links are refused), so that it can be replaced
// without being lost.
Status keep_beside(const std::filesystem::path& path, std::string_view stem);
// Removes a file (not a folder).
Status remove_file(const std::filesystem::path& path);

}  // namespace korvel::io
