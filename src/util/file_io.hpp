#pragma once
// File operations that report the operating system's message as text, for the commands to put
// behind their own prefixes. A path holding a NUL byte is refused instead of being cut short.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "util/result.hpp"

namespace korvel::io {

// The system's message for an error number, with the number: "No such file or directory (os
// error 2)". The form of every file error the commands answer.
std::string error_text(int errnum);
std::string error_text(const std::error_code& ec);
// The system's message alone: "No such file or directory". The synchronisation's answers and the
// platform layer's messages have always carried it so; they keep it.
std::string error_message(int errnum);

// Repeats a system call cut short by a signal (it answers -1 with errno EINTR).
template <class Call>
auto retry_eintr(Call call) {
  decltype(call()) result;
  do result = call();
  while (result == -1 && errno == EINTR);
  return result;
}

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

// The message for a file larger than the reader's limit.
inline constexpr const char* kFileTooLarge = "file too large";

// Why a file could not be read.
struct ReadError {
  enum class Kind { System, NotRegular, TooLarge };
  Kind kind = Kind::System;
  int errnum = 0;  // with Kind::System
  // error_text(errnum), kNotRegularFile or kFileTooLarge.
  std::string text() const;
  // Whether the file (or a folder on its way) does not exist.
  bool missing() const { return kind == Kind::System && (errnum == ENOENT || errnum == ENOTDIR); }
};

inline constexpr std::uint64_t kNoLimit = UINT64_MAX;

// The whole content of a regular file (links followed) of at most `limit` bytes; a pipe, device
// or socket is refused without waiting on it, and a file growing while it is read is cut at the
// limit. `spare` bytes of capacity are kept beyond the content and `front` bytes (zeros) before
// it, for a caller that wraps it in place.
std::expected<std::string, ReadError> read_file(const std::filesystem::path& path,
                                                std::uint64_t limit = kNoLimit,
                                                std::size_t spare = 0, std::size_t front = 0);
// read_file into `buffer`, whose content it replaces and whose capacity it keeps, for a caller
// reading many files with one buffer. The same files are refused for the same reasons; on an
// error the buffer is left empty.
std::expected<void, ReadError> read_file_into(const std::filesystem::path& path,
                                              std::string& buffer, std::uint64_t limit = kNoLimit);
// Reads the open file `fd` from where it stands to its end into `buffer` (from offset `from`;
// grown as needed, so a caller reading many files can keep one), at most `limit` bytes. Answers
// how many bytes were read, or the error number.
std::expected<std::size_t, int> read_to_end(int fd, std::string& buffer,
                                            std::uint64_t limit = kNoLimit, std::size_t from = 0);

// read_file with the error as text.
Result<std::string> read_bytes(const std::filesystem::path& path);
// The file's content, refused when it is not valid UTF-8.
Result<std::string> read_text(const std::filesystem::path& path);

// Writes all of `data` to the open file `fd`, the error as text.
Status write_all(int fd, std::string_view data);
// Creates or truncates the file and writes `data`.
Status write_bytes(const std::filesystem::path& path, std::string_view data);
// Creates the file whole or not at all: `data` goes to a hidden temporary file beside it, which
// is synced and then renamed into place only while nothing exists under that name (links
// included; "File exists" otherwise). When any step fails nothing is left behind.
Status write_new(const std::filesystem::path& path, std::string_view data);
// Writes `data` to a hidden temporary file beside `path` and renames it over `path`, so the file
// holds either the old or the new content. An existing file keeps its permission bits; a link
// is written through to the file it names.
Status replace_file(const std::filesystem::path& path, std::string_view data,
                    std::function<int()> before_rename = {});
// The hidden name pattern of those temporary files: "." + prefix + random + ".tmp".
inline constexpr std::string_view kTempPrefix = ".korvel-";

// How `replace_at` names and makes its temporary file.
struct ReplaceOptions {
  // A fixed name beside the target, truncated when it exists; empty: a fresh hidden name of
  // kTempPrefix, made exclusively.
  std::string_view temp_name = {};
  // The permission bits of a new file, before the umask.
  mode_t mode = 0666;
  // Bits to give the file instead (those of the file it replaces).
  std::optional<mode_t> keep_mode = std::nullopt;
  // A rename that fails leaves the temporary file, whole and synced, for the user to recover.
  bool keep_temp_if_rename_fails = false;
  // Asked last, with the temporary file written and synced, just before the rename: an error
  // number other than 0 stops the replace with the target untouched.
  std::function<int()> before_rename = {};
  // The target is created, never replaced: the last step fails with EEXIST when anything exists
  // under its name.
  bool no_replace = false;
};

// Every file replaced through a temporary file goes through here: the temporary file is written,
// synced to the disk, closed, and only then renamed over `target` (relative to the folder `folder`,
// or AT_FDCWD), so after a crash or a power cut the target holds the old content or the new, never
// an empty or partial file. When a step fails the temporary file is removed and the step's error
// number is answered (unless the options keep it); the target is untouched.
std::expected<void, int> replace_at(int folder, const std::filesystem::path& target,
                                    std::string_view data, const ReplaceOptions& options = {});
// `replace_at` with the temporary file filled by `fill`, which writes to the open file and answers
// 0 or the error number of the write that failed.
std::expected<void, int> replace_at_with(int folder, const std::filesystem::path& target,
                                         const std::function<int(int fd)>& fill,
                                         const ReplaceOptions& options = {});
// `replace_at` by path, with the error as text.
Status replace_through(const std::filesystem::path& path, std::string_view data,
                       const ReplaceOptions& options);

Status create_dirs(const std::filesystem::path& path);

// The folders one call made, outermost first. Unless kept, they are removed again, innermost
// first, when this goes out of scope: a write that failed leaves no empty folders behind. A
// folder that is no longer empty stays, and so do those around it.
class MadeFolders {
 public:
  MadeFolders() = default;
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;
  ~MadeFolders();
  void add(std::filesystem::path folder) { made_.push_back(std::move(folder)); }
  // The write succeeded: the folders stay.
  void keep() { made_.clear(); }

 private:
  std::vector<std::filesystem::path> made_;
};

// Creates the folder `path` with its missing parents below `root`, recording each folder made in
// `made`. `root` itself and what lies above it are never created: when `root` is gone the call
// fails ("No such file or directory") and makes nothing. `path` must be `root` or lie under it.
Status create_dirs_below(const std::filesystem::path& root, const std::filesystem::path& path,
                         MadeFolders& made);
Status rename(const std::filesystem::path& from, const std::filesystem::path& to);
// Copies a regular file through a temporary file beside the target, so the target is whole or
// not there at all; `replace` allows an existing target to be overwritten.
Status copy_file(const std::filesystem::path& from, const std::filesystem::path& to, bool replace);
// Keeps the regular file `path` under the first free name of "<stem>.json", "<stem>.2.json", ...
// in its folder (a hard link, or a copy where links are refused), so that it can be replaced
// without being lost.
Status keep_beside(const std::filesystem::path& path, std::string_view stem);
// Removes a file (not a folder).
Status remove_file(const std::filesystem::path& path);

}  // namespace korvel::io

namespace korvel::io::testing {

// The steps of `replace_at`, for tests that must see them happen in order or fail one.
enum class ReplaceStep { Write, Sync, Close, Rename };
// Called before each step with the target as given; an answer other than 0 fails that step with
// that error number. An empty function (the default) watches nothing. Replacements on several
// threads may call it at the same time.
using ReplaceHook = std::function<int(ReplaceStep, const std::filesystem::path& target)>;
void set_replace_hook(ReplaceHook hook);

}  // namespace korvel::io::testing
