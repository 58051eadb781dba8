#include "platform/data_protection.hpp"
#include "platform/user_dirs.hpp"
#include "util/file_io.hpp"
#include "util/unique_fd.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace korvel::platform {

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Marks blobs of this layer (and their format version), so a foreign blob fails early.
constexpr std::string_view kMagic = "KVP1";

using Key = std::array<std::uint8_t, kKeySize>;

// Reads the key; a missing file is reported with errno ENOENT in `missing`.
Result<Key> read_key(const std::filesystem::path& file, bool& missing) {
  missing = false;
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) {
    missing = errno == ENOENT;
    return fail(fmt::format("无法读取数据保护密钥：{}", io::error_text(errno)));
  }
  // One byte more than a key finds a file that is too long.
  std::string bytes(kKeySize + 1, '\0');
  auto got = io::read_to_end(fd.get(), bytes, kKeySize + 1);
  if (!got || *got != kKeySize) return fail("数据保护密钥已损坏");
  Key key{};
  std::memcpy(key.data(), bytes.data(), kKeySize);
  return key;
}

// Makes a new key file without ever exposing a partial one: the key goes to a private temporary
// file, which is then linked to the final name. The link fails if the name exists, so a key
// made meanwhile by another process is kept, never replaced.
Status create_key(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::path dir = file.parent_path();
  std::filesystem::create_directories(dir.parent_path(), ec);
  ::mkdir(dir.c_str(), 0700);

  Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
    return fail("无法生成数据保护密钥");
  std::string pattern = (dir / ".data-protection.key.XXXXXX").string();
  int raw = ::mkstemp(pattern.data());  // mode 0600
  if (raw < 0) return fail(fmt::format("无法创建数据保护密钥：{}", io::error_text(errno)));
  UniqueFd fd(raw);
  Status written = io::write_all(
      fd.get(), std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  if (written && ::fsync(fd.get()) != 0) written = fail(io::error_text(errno));
  int link_error = 0;
  if (written && ::link(pattern.c_str(), file.c_str()) != 0 && errno != EEXIST) link_error = errno;
  ::unlink(pattern.c_str());
  if (!written) return fail(fmt::format("无法创建数据保护密钥：{}", written.error()));
  if (link_error) return fail(fmt::format("无法创建数据保护密钥：{}", io::error_text(link_error)));
  return {};
}

Result<Key> load_or_create_key(const std::filesystem::path& file) {
  bool missing = false;
  Result<Key> key = read_key(file, missing);
  if (key || !missing) return key;
  KV_CHECK(create_key(file));
  return read_key(file, missing);
}

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

}  // namespace

std::filesystem::path user_key_file() {
  return user_data_home() / "com.korvel.app" / "data-protection.key";
}

Result<std::vector<std::uint8_t>> KeyFileProtection::protect(
    std::span<const std::uint8_t> plain) const {
  KV_TRY(key, load_or_create_key(key_file_));
  std::vector<std::uint8_t> blob(kMagic.size() + kNonceSize + plain.size() + kTagSize);
  std::memcpy(blob.data(), kMagic.data(), kMagic.size());
  std::uint8_t* nonce = blob.data() + kMagic.size();
  std::uint8_t* body = nonce + kNonceSize;
  if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return fail("无法生成随机数");

  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1;
  ok = ok &&
       EVP_EncryptUpdate(ctx.get(), body, &len, plain.data(), static_cast<int>(plain.size())) == 1;
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), body + len, &len) == 1;
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                                 body + plain.size()) == 1;
  if (!ok) return fail("加密失败");
  return blob;
}

Result<std::vector<std::uint8_t>> KeyFileProtection::unprotect(
    std::span<const std::uint8_t> blob) const {
  if (blob.size() < kMagic.size() + kNonceSize + kTagSize ||
      std::memcmp(blob.data(), kMagic.data(), kMagic.size()) != 0)
    return fail("不是本程序保护的数据");
  bool missing = false;
  KV_TRY(key, read_key(key_file_, missing));
  const std::uint8_t* nonce = blob.data() + kMagic.size();
  const std::uint8_t* body = nonce + kNonceSize;
  std::size_t body_size = blob.size() - kMagic.size() - kNonceSize - kTagSize;
  std::array<std::uint8_t, kTagSize> tag{};
  std::memcpy(tag.data(), body + body_size, kTagSize);

  std::vector<std::uint8_t> plain(body_size);
  Cipher ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1;
  ok = ok &&
       EVP_DecryptUpdate(ctx.get(), plain.data(), &len, body, static_cast<int>(body_size)) == 1;
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                                 tag.data()) == 1;
  // The tag check happens here: another key or an altered blob fails.
  ok = ok && EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &len) == 1;
  if (!ok) return fail("无法解密数据");
  return plain;
}

}  // namespace korvel::platform
