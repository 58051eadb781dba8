#pragma once
// Per-user data protection: seals small secrets (the AI key) so that only the current user on
// this machine can open them again.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "util/result.hpp"

namespace korvel::platform {

class DataProtection {
 public:
  virtual ~DataProtection() = default;
  virtual Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) const = 0;
  // Fails for any blob this protector did not make.
  virtual Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> blob) const = 0;
};

// AES-256-GCM under a random 256-bit key kept in one file. The key file is made on the first
// protect (mode 0600, created exclusively); unprotect never makes one.
class KeyFileProtection final : public DataProtection {
 public:
  explicit KeyFileProtection(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}
  Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) const override;
  Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> blob) const override;

 private:
  std::filesystem::path key_file_;
};

// $XDG_DATA_HOME/com.korvel.app/data-protection.key, else under ~/.local/share.
std::filesystem::path user_key_file();

// The current user's protector (its key file resolved on each call).
class UserDataProtection final : public DataProtection {
 public:
  Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) const override {
    return KeyFileProtection(user_key_file()).protect(plain);
  }
  Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> blob) const override {
    return KeyFileProtection(user_key_file()).unprotect(blob);
  }
};

}  // namespace korvel::platform
