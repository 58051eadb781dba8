/*
 * Exercises serve_vault_asset, which turns a kvlasset URL into a status, headers and body read
 * from the open vault, and the two helpers for decoding and media types. The fixture writes files
 * with awkward names and opens the vault; the tests then ask for them by the URL forms a page
 * could send. A request that can't be served gets one uniform answer, a 404 with no headers and no
 * body. Later tests close the vault or break its lock to reach the same answer by another way.
 */
#include "commands/assets.hpp"

#include <gtest/gtest.h>

#include "support/vault_fixture.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using test::write_file;

class Assets : public test::VaultTest {
 protected:
  void SetUp() override {
    write_file(at("notes/a.png"), "PNGDATA");
    write_file(at("Photo.JPG"), "jpeg");
    write_file(at("docs/readme"), "r");
    write_file(at("data.bin"), "b");
    // The name holds a literal percent sign followed by no hex digits, so the URL "a%zz.png" finds
    // it only if a malformed escape is left as it stands.
    write_file(at("a%zz.png"), "pct");
    write_file(at("空 格.svg"), "<svg/>");
    write_file(at("a+b.pdf"), "pdf");
    write_file(at(".png"), "dot");
    open_vault();
  }
  AssetResponse get(std::string_view rest) {
    // The string_view is copied into a std::string first because the prefix string can't be joined
    // to a view with + directly.
    return serve_vault_asset(app, std::string("kvlasset://vault/") + std::string(rest));
  }
};

TEST_F(Assets, ServesVaultFilesWithTheirTypes) {
  struct Case {
    const char* rest;
    const char* type;
    const char* body;
  } cases[] = {
      {"notes%2Fa.png", "image/png", "PNGDATA"},
      {"notes%2fa.png", "image/png", "PNGDATA"},
      {"notes/a.png", "image/png", "PNGDATA"},
      {"Photo.JPG", "image/jpeg", "jpeg"},
      {"docs%2Freadme", "application/octet-stream", "r"},
      {"data.bin", "application/octet-stream", "b"},
      {"a%zz.png", "image/png", "pct"},
      {"%E7%A9%BA%20%E6%A0%BC.svg", "image/svg+xml", "<svg/>"},
      {"a+b.pdf", "application/pdf", "pdf"},
      {".png", "application/octet-stream", "dot"},
      {"./notes%5Ca.png", "image/png", "PNGDATA"},
  };
  // The rows reach one file by several spellings: "%2F", "%2f", a plain slash, and
  // "./notes%5Ca.png", where the decoded backslash counts as a separator. ".png" is a name without
  // an extension, so it gets the fallback type and not image/png.
  for (const auto& c : cases) {
    AssetResponse r = get(c.rest);
    ASSERT_EQ(r.status, 200) << c.rest;
    std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", c.type},
        {"Cache-Control", "max-age=300"},
        {"Access-Control-Allow-Origin", "*"},
    };
    // The headers are a vector of pairs, so this compares their order as well as their values.
    EXPECT_EQ(r.headers, headers) << c.rest;
    EXPECT_EQ(std::string(r.body.begin(), r.body.end()), c.body) << c.rest;
  }
}

TEST_F(Assets, EverythingElseIsAnEmpty404) {
  // The file really exists one level above the vault, so the 404 for "../secret.txt" means the
  // path was refused and not that nothing was found.
  write_file(vault.path().parent_path() / "secret.txt", "secret");
  const std::string outside = (vault.path().parent_path() / "secret.txt").string();
  const char* urls[] = {
      "kvlasset://vault/%2E%2E%2Fsecret.txt",
      "kvlasset://vault/..%2Fsecret.txt",
      "kvlasset://vault/%2Fetc.txt",
      "kvlasset://vault/C%3A%5Cx.png",
      "kvlasset://vault/C%3Ax.png",
      "kvlasset://vault/",
      "kvlasset://vault",
      "kvlasset://other/notes%2Fa.png",
      "KVLASSET://vault/notes%2Fa.png",
      "kvlasset://vault/notes%2Fa.png?v=1",
      "kvlasset://vault/notes",
      "kvlasset://vault/missing.png",
      "kvlasset://vault/a.png%00.txt",
      "",
  };
  for (const char* url : urls) {
    AssetResponse r = serve_vault_asset(app, url);
    EXPECT_EQ(r.status, 404) << url;
    EXPECT_TRUE(r.headers.empty()) << url;
    EXPECT_TRUE(r.body.empty()) << url;
  }
  // Joins the absolute path on unescaped, so the part after "vault/" itself begins with a slash.
  EXPECT_EQ(serve_vault_asset(app, "kvlasset://vault/" + outside).status, 404);
}

TEST_F(Assets, NoVaultOrABrokenLockAnswers404) {
  ok_of("close_vault");
  EXPECT_EQ(get("notes%2Fa.png").status, 404);
  open_vault();
  // A good answer right before the lock is marked broken shows that the next 404 comes from the
  // lock and not from the file or the vault.
  EXPECT_EQ(get("notes%2Fa.png").status, 200);
  app.state().vault.mark_broken();
  EXPECT_EQ(get("notes%2Fa.png").status, 404);
}

TEST(AssetHelpers, PercentDecodingAndMediaTypes) {
  EXPECT_EQ(percent_decode("a%2Fb%2fc"), "a/b/c");
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
  EXPECT_EQ(percent_decode("a+b"), "a+b");
  // A lone 0xFF byte is not UTF-8, so it comes out as the three bytes of U+FFFD, the replacement
  // character.
  EXPECT_EQ(percent_decode("%FF"), "\xEF\xBF\xBD");
  EXPECT_EQ(percent_decode("%"), "%");
  struct Case {
    const char* ext;
    const char* type;
  } cases[] = {{"png", "image/png"},
               {"JPG", "image/jpeg"},
               {"Jpeg", "image/jpeg"},
               {"gif", "image/gif"},
               {"webp", "image/webp"},
               {"svg", "image/svg+xml"},
               {"bmp", "image/bmp"},
               {"ico", "image/x-icon"},
               {"PDF", "application/pdf"},
               {"avif", "image/avif"},
               {"md", "application/octet-stream"},
               {"", "application/octet-stream"}};
  for (const auto& c : cases) EXPECT_EQ(mime_for_extension(c.ext), c.type) << c.ext;
}

}  // namespace
}  // namespace korvel
