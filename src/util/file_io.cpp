#include "util/file_io.hpp"
#include "util/unique_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <shared_mutex>

#include "util/text.hpp"

namespace korvel::io {

namespace fs = std::filesystem;

std::string error_text(int errnum) {
  char buffer[256];
  // GNU strerror_r returns the message, possibly not in `buffer`.
  const char* message = strerror_r(errnum, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, errnum);
}

std::string error_message(int errnum) {
  char buffer[256];
  return strerror_r(errnum, buffer, sizeof buffer);
}

std::string error_text(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return error_text(ec.value());
  return ec.message();
}

bool has_nul(const fs::path& path) {
  return path.native().find('\0') != std::string::npos;
}

namespace {

std::unexpected<std::string> errno_failure(int errnum = errno) {
  return fail(error_text(errnum));
}

// 0, or the error number of the write that failed.
int write_all_errno(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = retry_eintr([&] { return ::write(fd, data.data(), data.size()); });
    if (n < 0) return errno;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

Status write_all(int fd, std::string_view data) {
  if (int errnum = write_all_errno(fd, data)) return errno_failure(errnum);
  return {};
}

namespace {

Status write_with_flags(const fs::path& path, std::string_view data, int flags) {
  if (has_nul(path)) return fail(kNulInPath);
  UniqueFd fd(::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0666));
  if (fd.get() < 0) return errno_failure();
  KV_CHECK(write_all(fd.get(), data));
  if (!fd.close_checked()) return errno_failure();
  return {};
}

std::atomic<bool> hook_set{false};
// Replacements on several threads call the hook at once (one blocked in it must not hold up the
// others); setting the hook waits until no call of the old one runs.
std::shared_mutex hook_mutex;
testing::ReplaceHook& hook_slot() {
  static testing::ReplaceHook hook;
  return hook;
}

// 0 to go on with the step, or the error number to fail it with.
int before_step(testing::ReplaceStep step, const fs::path& target) {
  if (!hook_set.load(std::memory_order_acquire)) return 0;
  std::shared_lock lock(hook_mutex);
  return hook_slot() ? hook_slot()(step, target) : 0;
}

std::string random_suffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
  std::string out;
  for (int i = 0; i < 10; ++i) out += kAlphabet[pick(device)];
  return out;
}

}  // namespace

std::optional<struct stat> stat_of(const fs::path& path) {
  struct stat st {};
  if (has_nul(path) || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

std::optional<struct stat> lstat_of(const fs::path& path) {
  struct stat st {};
  if (has_nul(path) || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

Result<struct stat> stat_or_error(const fs::path& path) {
  if (has_nul(path)) return fail(kNulInPath);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno_failure();
  return st;
}

bool exists(const fs::path& path) {
  return stat_of(path).has_value();
}

std::string ReadError::text() const {
  switch (kind) {
    case Kind::NotRegular:
      return kNotRegularFile;
    case Kind::TooLarge:
      return kFileTooLarge;
    case Kind::System:
      break;
  }
  return error_text(errnum);
}

std::expected<std::size_t, int> read_to_end(int fd, std::string& buffer, std::uint64_t limit,
                                            std::size_t from) {
  std::size_t got = 0;
  for (;;) {
    if (got >= limit) break;
    if (from + got == buffer.size())
      buffer.resize(std::max<std::size_t>(buffer.size() * 2, from + got + 4096));
    std::size_t room = buffer.size() - from - got;
    if (limit - got < room) room = static_cast<std::size_t>(limit - got);
    ssize_t n = retry_eintr([&] { return ::read(fd, buffer.data() + from + got, room); });
    if (n < 0) return std::unexpected(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

namespace {

// A regular file opened for reading, with the size it had when it was opened.
struct OpenedFile {
  UniqueFd fd;
  std::size_t size = 0;
};

// The steps every read of a whole file makes before it reads: the path is checked, the file
// opened and its kind and size looked at.
std::expected<OpenedFile, ReadError> open_for_reading(const fs::path& path, std::uint64_t limit) {
  using Kind = ReadError::Kind;
  auto system = [](int errnum) { return std::unexpected(ReadError{Kind::System, errnum}); };
  if (has_nul(path)) return system(EINVAL);
  // Opened without waiting: a named pipe with no writer would otherwise hold the caller for
  // ever. Only regular files are read; a pipe, device or socket has no end to read to.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.ok()) return system(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return system(errno);
  if (S_ISDIR(st.st_mode)) return system(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(ReadError{Kind::NotRegular});
  if (static_cast<std::uint64_t>(st.st_size) > limit)
    return std::unexpected(ReadError{Kind::TooLarge});
  return OpenedFile{std::move(fd), static_cast<std::size_t>(st.st_size)};
}

}  // namespace

std::expected<std::string, ReadError> read_file(const fs::path& path, std::uint64_t limit,
                                                std::size_t spare, std::size_t front) {
  auto file = open_for_reading(path, limit);
  if (!file) return std::unexpected(file.error());
  // One byte more than the size finds the end without a second buffer. The bytes are read over
  // the buffer's own, so it is not cleared first.
  std::string data;
  data.reserve(front + file->size + 1 + spare);
  data.resize_and_overwrite(front + file->size + 1, [front](char* p, std::size_t n) {
    std::memset(p, 0, front);
    return n;
  });
  auto got = read_to_end(file->fd.get(), data, limit, front);
  if (!got) return std::unexpected(ReadError{ReadError::Kind::System, got.error()});
  data.resize(front + *got);
  return data;
}

std::expected<void, ReadError> read_file_into(const fs::path& path, std::string& buffer,
                                              std::uint64_t limit) {
  auto file = open_for_reading(path, limit);
  if (!file) {
    buffer.clear();
    return std::unexpected(file.error());
  }
  // As in read_file: one byte more than the size, read over whatever the buffer held. The size
  // asked for is answered, not `n`, which can be the capacity of a new allocation (GCC 12).
  const std::size_t size = file->size + 1;
  buffer.resize_and_overwrite(size, [size](char*, std::size_t) { return size; });
  auto got = read_to_end(file->fd.get(), buffer, limit, 0);
  if (!got) {
    buffer.clear();
    return std::unexpected(ReadError{ReadError::Kind::System, got.error()});
  }
  buffer.resize(*got);
  return {};
}

Result<std::string> read_bytes(const fs::path& path) {
  if (has_nul(path)) return fail(kNulInPath);
  auto data = read_file(path);
  if (!data) return fail(data.error().text());
  return std::move(*data);
}

Result<std::string> read_text(const fs::path& path) {
  KV_TRY(data, read_bytes(path));
  if (!is_valid_utf8(data)) return fail("stream did not contain valid UTF-8");
  return data;
}

Status write_bytes(const fs::path& path, std::string_view data) {
  return write_with_flags(path, data, O_CREAT | O_TRUNC);
}

Status write_new(const fs::path& path, std::string_view data) {
  return replace_through(path, data, {.no_replace = true});
}

namespace {

// Puts the written temporary file in place of `target`; 0 or the error number.
int put_in_place(int folder, const fs::path& temp, const fs::path& target, bool no_replace) {
  if (!no_replace) return ::renameat(folder, temp.c_str(), folder, target.c_str()) == 0 ? 0 : errno;
  if (::renameat2(folder, temp.c_str(), folder, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link is refused on a taken name as well.
  if (::linkat(folder, temp.c_str(), folder, target.c_str(), 0) != 0) return errno;
  ::unlinkat(folder, temp.c_str(), 0);
  return 0;
}

}  // namespace

std::expected<void, int> replace_at_with(int folder, const fs::path& target,
                                         const std::function<int(int fd)>& fill,
                                         const ReplaceOptions& options) {
  using testing::ReplaceStep;
  fs::path temp;
  UniqueFd fd;
  if (options.temp_name.empty()) {
    for (int attempt = 0; attempt < 16 && !fd.ok(); ++attempt) {
      temp = target.parent_path() / fmt::format("{}{}.tmp", kTempPrefix, random_suffix());
      fd = UniqueFd(
          ::openat(folder, temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, options.mode));
      if (!fd.ok() && errno != EEXIST) return std::unexpected(errno);
    }
    if (!fd.ok()) return std::unexpected(EEXIST);
  } else {
    temp = target.parent_path() / options.temp_name;
    fd = UniqueFd(
        ::openat(folder, temp.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, options.mode));
    if (!fd.ok()) return std::unexpected(errno);
  }
  auto discard = [&](int errnum) {
    fd.reset();
    ::unlinkat(folder, temp.c_str(), 0);
    return std::unexpected(errnum);
  };
  if (options.keep_mode && ::fchmod(fd.get(), *options.keep_mode & 07777) != 0)
    return discard(errno);
  if (int errnum = before_step(ReplaceStep::Write, target)) return discard(errnum);
  if (int errnum = fill(fd.get())) return discard(errnum);
  if (int errnum = before_step(ReplaceStep::Sync, target)) return discard(errnum);
  if (retry_eintr([&] { return ::fsync(fd.get()); }) != 0) return discard(errno);
  if (int errnum = before_step(ReplaceStep::Close, target)) return discard(errnum);
  if (!fd.close_checked()) return discard(errno);
  if (options.before_rename) {
    if (int errnum = options.before_rename()) return discard(errnum);
  }
  int errnum = before_step(ReplaceStep::Rename, target);
  if (errnum == 0) errnum = put_in_place(folder, temp, target, options.no_replace);
  if (errnum != 0) {
    if (options.keep_temp_if_rename_fails) return std::unexpected(errnum);
    return discard(errnum);
  }
  return {};
}

std::expected<void, int> replace_at(int folder, const fs::path& target, std::string_view data,
                                    const ReplaceOptions& options) {
  return replace_at_with(
      folder, target, [data](int fd) { return write_all_errno(fd, data); }, options);
}

Status replace_through(const fs::path& path, std::string_view data, const ReplaceOptions& options) {
  if (has_nul(path)) return fail(kNulInPath);
  auto replaced = replace_at(AT_FDCWD, path, data, options);
  if (!replaced) return errno_failure(replaced.error());
  return {};
}

Status replace_file(const fs::path& path, std::string_view data,
                    std::function<int()> before_rename) {
  if (has_nul(path)) return fail(kNulInPath);
  fs::path target = path;
  // A link stays a link: the file it names gets the new content.
  if (auto link = lstat_of(path); link && S_ISLNK(link->st_mode)) {
    std::error_code ec;
    fs::path resolved = fs::canonical(path, ec);
    if (!ec) target = resolved;
  }
  auto existing = stat_of(target);
  if (existing && S_ISDIR(existing->st_mode)) return errno_failure(EISDIR);
  ReplaceOptions options;
  if (existing) options.keep_mode = existing->st_mode;
  options.before_rename = std::move(before_rename);
  auto replaced = replace_at(AT_FDCWD, target, data, options);
  if (!replaced) return errno_failure(replaced.error());
  return {};
}

Status create_dirs(const fs::path& path) {
  if (has_nul(path)) return fail(kNulInPath);
  if (path.empty()) return {};
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  int errnum = errno;
  if (errnum == ENOENT && path.has_relative_path() && path.parent_path() != path) {
    KV_CHECK(create_dirs(path.parent_path()));
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    errnum = errno;
  }
  if (auto st = stat_of(path); st && S_ISDIR(st->st_mode)) return {};
  return errno_failure(errnum);
}

MadeFolders::~MadeFolders() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it)
    if (::rmdir(it->c_str()) != 0) break;
}

Status create_dirs_below(const fs::path& root, const fs::path& path, MadeFolders& made) {
  if (has_nul(path)) return fail(kNulInPath);
  auto [root_end, below] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  // "dir/" ends in an empty component, which names nothing.
  if (root_end != root.end() && !(std::next(root_end) == root.end() && root_end->empty()))
    return errno_failure(EINVAL);
  fs::path folder = root;
  for (; below != path.end(); ++below) {
    if (below->empty()) continue;
    folder /= *below;
    if (::mkdir(folder.c_str(), 0777) == 0) {
      made.add(folder);
      continue;
    }
    int errnum = errno;
    if (auto st = stat_of(folder); !st || !S_ISDIR(st->st_mode)) return errno_failure(errnum);
  }
  return {};
}

Status rename(const fs::path& from, const fs::path& to) {
  if (has_nul(from) || has_nul(to)) return fail(kNulInPath);
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_failure();
  return {};
}

Status copy_file(const fs::path& from, const fs::path& to, bool replace) {
  if (has_nul(from) || has_nul(to)) return fail(kNulInPath);
  // Without waiting on a pipe: only a regular file is copied.
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (in.get() < 0) return errno_failure();
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return errno_failure();
  if (S_ISDIR(st.st_mode)) return errno_failure(EISDIR);
  if (!S_ISREG(st.st_mode)) return errno_failure(EINVAL);
  // Copying a file over itself would truncate it before it is read.
  if (auto target = stat_of(to);
      target && target->st_dev == st.st_dev && target->st_ino == st.st_ino)
    return replace ? Status{} : errno_failure(EEXIST);
  auto fill = [&](int out) {
    char buffer[65536];
    for (;;) {
      ssize_t n = retry_eintr([&] { return ::read(in.get(), buffer, sizeof buffer); });
      if (n < 0) return errno;
      if (n == 0) return 0;
      if (int errnum = write_all_errno(out, std::string_view(buffer, static_cast<size_t>(n))))
        return errnum;
    }
  };
  ReplaceOptions options{.mode = static_cast<mode_t>(st.st_mode & 07777), .no_replace = !replace};
  auto copied = replace_at_with(AT_FDCWD, to, fill, options);
  if (!copied) return errno_failure(copied.error());
  return {};
}

Status keep_beside(const fs::path& path, std::string_view stem) {
  if (has_nul(path)) return fail(kNulInPath);
  for (int n = 1; n < 10000; ++n) {
    fs::path kept = path.parent_path() /
                    (n == 1 ? fmt::format("{}.json", stem) : fmt::format("{}.{}.json", stem, n));
    if (::link(path.c_str(), kept.c_str()) == 0) return {};
    int err = errno;
    if (err == EEXIST) continue;
    std::error_code ec;
    if (fs::copy_file(path, kept, fs::copy_options::none, ec)) return {};
    if (ec == std::errc::file_exists) continue;
    // A copy cut short must not stand for the file.
    (void)::unlink(kept.c_str());
    return fail(error_text(ec ? ec.value() : err));
  }
  return fail(error_text(EEXIST));
}

Status remove_file(const fs::path& path) {
  if (has_nul(path)) return fail(kNulInPath);
  if (::unlink(path.c_str()) != 0) return errno_failure();
  return {};
}

}  // namespace korvel::io

namespace korvel::io::testing {

void set_replace_hook(ReplaceHook hook) {
  std::unique_lock lock(hook_mutex);
  hook_set.store(static_cast<bool>(hook), std::memory_order_release);
  hook_slot() = std::move(hook);
}

}  // namespace korvel::io::testing
