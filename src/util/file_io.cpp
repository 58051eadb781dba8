#include "util/file_io.hpp"
#include "util/unique_fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "util/text.hpp"

namespace korvel::io {

namespace fs = std::filesystem;

std::string error_text(int errnum) {
  char buffer[256];
  // GNU strerror_r returns the message, possibly not in `buffer`.
  const char* message = strerror_r(errnum, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, errnum);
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

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_failure();
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status write_with_flags(const fs::path& path, std::string_view data, int flags) {
  if (has_nul(path)) return fail(kNulInPath);
  UniqueFd fd(::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0666));
  if (fd.get() < 0) return errno_failure();
  KV_CHECK(write_all(fd.get(), data));
  if (!fd.close_checked()) return errno_failure();
  return {};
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

Result<std::string> read_bytes(const fs::path& path) {
  if (has_nul(path)) return fail(kNulInPath);
  // Opened without waiting: a named pipe with no writer would otherwise hold the caller for
  // ever. Only regular files are read; a pipe, device or socket has no end to read to.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return errno_failure();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno_failure();
  if (S_ISDIR(st.st_mode)) return fail(error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(kNotRegularFile);
  std::string data;
  if (st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_failure();
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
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
  return write_with_flags(path, data, O_CREAT | O_EXCL);
}

Status replace_file(const fs::path& path, std::string_view data) {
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

  fs::path folder = target.parent_path();
  fs::path temp;
  int raw = -1;
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    temp = folder / fmt::format("{}{}.tmp", kTempPrefix, random_suffix());
    raw = ::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) return errno_failure();
  }
  if (raw < 0) return errno_failure(EEXIST);
  UniqueFd fd(raw);
  auto discard = [&](int errnum) {
    ::unlink(temp.c_str());
    return errno_failure(errnum);
  };
  if (existing && ::fchmod(fd.get(), existing->st_mode & 07777) != 0) return discard(errno);
  if (auto written = write_all(fd.get(), data); !written) {
    ::unlink(temp.c_str());
    return written;
  }
  if (::fsync(fd.get()) != 0) return discard(errno);
  if (!fd.close_checked()) return discard(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) return discard(errno);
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
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
  UniqueFd out(::open(to.c_str(), flags, st.st_mode & 07777));
  if (out.get() < 0) return errno_failure();
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_failure();
    }
    if (n == 0) break;
    KV_CHECK(write_all(out.get(), std::string_view(buffer, static_cast<size_t>(n))));
  }
  if (!out.close_checked()) return errno_failure();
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
