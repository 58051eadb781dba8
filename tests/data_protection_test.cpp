// The per-user protector: AES-256-GCM under a key file of its own.
#include "platform/data_protection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>

#include "support/test_app.hpp"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedHome;
using test::TempDir;
using test::write_file;

// Copies the text byte for byte without a terminating NUL; an empty text gives an empty vector.
std::vector<std::uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(DataProtection, RoundTripMakesThePrivateKeyFileOnce) {
  TempDir dir;
  // The "app" folder does not exist yet, so the first protect has to make the folder as well as
  // the key.
  fs::path key_file = dir / "app/data-protection.key";
  KeyFileProtection protection(key_file);
  auto blob = protection.protect(bytes("sk-ünïcode-key"));
  ASSERT_TRUE(blob) << blob.error();
  // The readable start of the secret must not turn up anywhere in the blob.
  EXPECT_EQ(std::string(blob->begin(), blob->end()).find("sk-"), std::string::npos);
  auto plain = protection.unprotect(*blob);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(*plain, bytes("sk-ünïcode-key"));

  struct stat info {};
  ASSERT_EQ(::stat(key_file.c_str(), &info), 0);
  // Masking with 0777 drops the file type bits and leaves the permissions: read and write for the
  // owner, nothing for others. The size of 32 bytes is a 256-bit key.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);
  std::string key = read_file(key_file);
  ASSERT_TRUE(protection.protect(bytes("again")));
  EXPECT_EQ(read_file(key_file), key) << "an existing key is never replaced";
  // Two blobs of the same text differ (fresh nonce) and both open.
  auto other = protection.protect(bytes("sk-ünïcode-key"));
  ASSERT_TRUE(other);
  EXPECT_NE(*other, *blob);
  EXPECT_EQ(*protection.unprotect(*other), bytes("sk-ünïcode-key"));
}

TEST(DataProtection, ForeignAndDamagedBlobsDoNotOpen) {
  TempDir dir;
  KeyFileProtection mine(dir / "mine.key");
  KeyFileProtection theirs(dir / "theirs.key");
  auto blob = mine.protect(bytes("secret"));
  ASSERT_TRUE(blob);
  // Each protector has its own key file, and "theirs" has none yet when asked, so this also covers
  // opening without a key.
  EXPECT_FALSE(theirs.unprotect(*blob)) << "another user's key";

  std::vector<std::uint8_t> flipped = *blob;
  // GCM authenticates the whole message, so one changed bit at the end makes opening fail instead
  // of giving altered text. The blob shortened by one byte below fails likewise.
  flipped.back() ^= 1;
  EXPECT_FALSE(mine.unprotect(flipped));
  std::vector<std::uint8_t> cut(blob->begin(), blob->end() - 1);
  EXPECT_FALSE(mine.unprotect(cut));
  EXPECT_FALSE(mine.unprotect(bytes("")));
  EXPECT_FALSE(mine.unprotect(std::vector<std::uint8_t>(64, 0x01)));  // e.g. a Windows blob
}

TEST(DataProtection, OpeningNeverMakesAKey) {
  TempDir dir;
  KeyFileProtection protection(dir / "none.key");
  EXPECT_FALSE(protection.unprotect(std::vector<std::uint8_t>(64, 0x4B)));
  // A newly made key could not open an existing blob, so a failed unprotect must leave no key file
  // behind.
  EXPECT_FALSE(fs::exists(dir / "none.key"));
}

TEST(DataProtection, DamagedKeyFileIsReportedAndKept) {
  TempDir dir;
  write_file(dir / "short.key", "too short");
  KeyFileProtection protection(dir / "short.key");
  EXPECT_FALSE(protection.protect(bytes("x")));
  // The damaged file is left untouched: replacing it with a new key would give up on blobs made
  // under the old one.
  EXPECT_EQ(read_file(dir / "short.key"), "too short");
}

TEST(DataProtection, KeyFileOfAnyOtherLengthIsDamaged) {
  // The lengths include both neighbours of 32, an empty file and a much larger one. A fresh folder
  // for each keeps one round's key file out of the next.
  for (std::size_t size : {0u, 31u, 33u, 4096u}) {
    TempDir dir;
    std::string content(size, 'k');
    write_file(dir / "k.key", content);
    auto blob = KeyFileProtection(dir / "k.key").protect(bytes("x"));
    ASSERT_FALSE(blob) << size;
    EXPECT_EQ(blob.error(), "数据保护密钥已损坏") << size;
    EXPECT_EQ(read_file(dir / "k.key"), content) << size;
  }
  // Exactly a key's length is a key.
  TempDir dir;
  write_file(dir / "k.key", std::string(32, 'k'));
  EXPECT_TRUE(KeyFileProtection(dir / "k.key").protect(bytes("x")));
}

TEST(DataProtection, RacingFirstUsesAgreeOnOneKey) {
  TempDir dir;
  fs::path key_file = dir / "k/data-protection.key";
  std::vector<std::vector<std::uint8_t>> blobs(4);
  std::vector<std::thread> threads;
  // Capturing the loop reference reaches the vector element itself, so each thread writes to its
  // own slot. The vector is sized beforehand and doesn't grow while threads run.
  for (auto& blob : blobs)
    threads.emplace_back([&] { blob = *KeyFileProtection(key_file).protect(bytes("same")); });
  for (auto& t : threads) t.join();
  // Each blob is opened with the key that ended up on disk; a thread that had used a key of its
  // own and lost the race would leave a blob that fails here.
  for (const auto& blob : blobs)
    EXPECT_EQ(*KeyFileProtection(key_file).unprotect(blob), bytes("same"));
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(key_file.parent_path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1) << "no temporary key file is left behind";
}

TEST(DataProtection, UserKeyLivesInTheDataFolder) {
  ScopedHome home;
  EXPECT_EQ(user_key_file(), home.path() / "data/com.korvel.app/data-protection.key");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(user_key_file(), home.path() / ".local/share/com.korvel.app/data-protection.key");
  // The XDG base directory rules tell programs to ignore a relative path, so the result is the
  // same fallback under HOME as with the variable unset.
  setenv("XDG_DATA_HOME", "relative", 1);
  EXPECT_EQ(user_key_file(), home.path() / ".local/share/com.korvel.app/data-protection.key");
  UserDataProtection user;
  auto blob = user.protect(bytes("k"));
  ASSERT_TRUE(blob);
  EXPECT_TRUE(fs::exists(home.path() / ".local/share/com.korvel.app/data-protection.key"));
  EXPECT_EQ(*user.unprotect(*blob), bytes("k"));
}

}  // namespace
}  // namespace korvel::platform
