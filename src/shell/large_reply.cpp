#include "large_reply.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "util/file_io.hpp"
#include "util/text.hpp"

namespace korvel::shell {

namespace {

// Replies the page never asks for (a script that failed between the two steps) are dropped,
// oldest first, once they hold this much together.
constexpr std::size_t kKeptLimit = 512u << 20;

Result<std::string> new_token() {
  std::array<unsigned char, 16> raw{};
  std::size_t got = 0;
  while (got < raw.size()) {
    ssize_t n = ::getrandom(raw.data() + got, raw.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(fmt::format("no random token: {}", std::strerror(errno)));
    }
    got += static_cast<std::size_t>(n);
  }
  std::string token;
  token.reserve(raw.size() * 2);
  for (unsigned char c : raw) token += fmt::format("{:02x}", c);
  return token;
}

// One character of a UTF-8 text: its code point and length; a byte that starts no valid
// sequence reads as U+FFFD of length 1.
struct Decoded {
  char32_t code;
  std::size_t length;
};

Decoded decode(const unsigned char* p, std::size_t left) {
  auto cont = [&](std::size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
  unsigned char c = p[0];
  if (c >= 0xC2 && c <= 0xDF && cont(1)) return {char32_t((c & 0x1F) << 6 | (p[1] & 0x3F)), 2};
  if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
    char32_t code = (c & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    if (code >= 0x800 && (code < 0xD800 || code > 0xDFFF)) return {code, 3};
  }
  if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    char32_t code = (c & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
    if (code >= 0x10000 && code <= 0x10FFFF) return {code, 4};
  }
  return {0xFFFD, 1};
}

// A JSON text carries non-ASCII characters only inside strings, where \uXXXX stands for the
// same character. Escaping them leaves an all-ASCII text, which the page's engine holds and
// parses in its narrow (one byte a character) form: markedly faster than the wide form any
// other character forces on the whole text.
template <typename Out>
void escape_non_ascii(std::string_view text, Out&& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    std::size_t run = i;
    // Plain ASCII goes through eight bytes at a time.
    while (run + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, p + run, 8);
      if (word & 0x8080808080808080ull) break;
      run += 8;
    }
    while (run < size && p[run] < 0x80) ++run;
    if (run > i) out.ascii(p + i, run - i);
    if (run == size) break;
    Decoded d = decode(p + run, size - run);
    if (d.code >= 0x10000) {
      char32_t v = d.code - 0x10000;
      out.unit(char16_t(0xD800 + (v >> 10)));
      out.unit(char16_t(0xDC00 + (v & 0x3FF)));
    } else {
      out.unit(char16_t(d.code));
    }
    i = run + d.length;
  }
}

// Writes the escaped text into the memory file through a buffer of its own. Plain write(2) into
// the file costs a fraction of filling a shared mapping of it (one fault a page, each slow for
// shared memory), and long runs of ASCII go from the text straight to the file.
class FileWrite {
 public:
  explicit FileWrite(int fd) : fd_(fd) { buffer_.reserve(kBuffer); }

  void ascii(const unsigned char* p, std::size_t n) {
    if (n >= kDirect) {
      flush();
      put(std::string_view(reinterpret_cast<const char*>(p), n));
      return;
    }
    if (buffer_.size() + n > kBuffer) flush();
    buffer_.append(reinterpret_cast<const char*>(p), n);
  }
  void unit(char16_t u) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (buffer_.size() + 6 > kBuffer) flush();
    const char escaped[6] = {
        '\\',         'u', kHex[(u >> 12) & 0xF], kHex[(u >> 8) & 0xF], kHex[(u >> 4) & 0xF],
        kHex[u & 0xF]};
    buffer_.append(escaped, 6);
  }
  // Writes what is left; the first failure, if any.
  Status finish() {
    flush();
    return std::move(status_);
  }

 private:
  static constexpr std::size_t kBuffer = 256 * 1024;
  static constexpr std::size_t kDirect = 64 * 1024;

  void flush() {
    put(buffer_);
    buffer_.clear();
  }
  void put(std::string_view data) {
    if (!status_ || data.empty()) return;
    if (Status written = io::write_all(fd_, data); !written) status_ = std::move(written);
  }

  int fd_;
  std::string buffer_;
  Status status_;
};

Result<UniqueFd> sealed_file(std::string_view before, std::string_view text,
                             std::string_view after) {
  UniqueFd fd(::memfd_create("korvel-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd.ok()) return fail(fmt::format("no memory file: {}", std::strerror(errno)));
  FileWrite write(fd.get());
  for (std::string_view part : {before, text, after}) escape_non_ascii(part, write);
  // The escaped text and a terminating NUL, the form the parser in the web process reads.
  const unsigned char nul = 0;
  write.ascii(&nul, 1);
  if (Status written = write.finish(); !written)
    return fail(fmt::format("no memory file: {}", written.error()));
  // The receiver can neither change nor resize what it was given.
  if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    return fail(fmt::format("no memory file: {}", std::strerror(errno)));
  return fd;
}

}  // namespace

Result<LargeCall> split_large_call(std::string_view content, std::uint64_t call_length,
                                   std::span<const std::uint64_t> text_lengths) {
  auto bad = [] { return fail("invalid IPC call"); };
  if (call_length > content.size()) return bad();
  LargeCall out{content.substr(0, call_length), {}};
  std::string_view rest = content.substr(call_length);
  for (std::uint64_t length : text_lengths) {
    if (length > rest.size()) return bad();
    out.texts.push_back(rest.substr(0, length));
    rest.remove_prefix(length);
  }
  if (!rest.empty()) return bad();
  return out;
}

Status restore_texts(Json& call, std::span<const std::string_view> texts) {
  auto bad = [] { return fail("invalid IPC call"); };
  auto names = call.find("texts");
  if (names == call.end()) return texts.empty() ? Status{} : bad();
  auto args = call.find("args");
  if (!names->is_array() || names->size() != texts.size() || args == call.end() ||
      !args->is_object())
    return bad();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const Json& name = (*names)[i];
    if (!name.is_string() || args->contains(name.get_ref<const std::string&>())) return bad();
    for (std::size_t j = 0; j < i; ++j)
      if ((*names)[j] == name) return bad();
    if (!is_valid_utf8(texts[i])) return bad();
  }
  for (std::size_t i = 0; i < texts.size(); ++i)
    (*args)[(*names)[i].get<std::string>()] = std::string(texts[i]);
  call.erase(names);
  return {};
}

Result<std::string> LargeReplies::keep(std::string&& text, std::string_view before,
                                       std::string_view after, std::size_t skip) {
  KV_TRY(token, new_token());
  while (!entries_.empty() && bytes_ + text.size() > kKeptLimit) {
    bytes_ -= entries_.front().text.size();
    entries_.pop_front();
  }
  bytes_ += text.size();
  skip = std::min(skip, text.size());
  entries_.push_back(Entry{token, std::string(before), std::move(text), skip, std::string(after)});
  return token;
}

Result<UniqueFd> LargeReplies::take(std::string_view token) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->token != token) continue;
    Entry entry = std::move(*it);
    bytes_ -= entry.text.size();
    entries_.erase(it);
    return sealed_file(entry.before, std::string_view(entry.text).substr(entry.skip), entry.after);
  }
  return fail("unknown reply token");
}

void LargeReplies::clear() {
  entries_.clear();
  bytes_ = 0;
  ++generation_;
}

}  // namespace korvel::shell
