#include "vault/walk.hpp"

#include <vector>

#include "util/text.hpp"

namespace korvel {

namespace fs = std::filesystem;

void walk_regular_files(const fs::path& root, const WalkRules& rules,
                        const std::function<void(const fs::path&, const struct stat&)>& visit) {
  std::error_code ec;
  std::vector<fs::directory_iterator> stack;
  stack.emplace_back(root, fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  while (!stack.empty()) {
    if (stack.back() == fs::directory_iterator()) {
      stack.pop_back();
      continue;
    }
    const fs::directory_entry entry = *stack.back();
    stack.back().increment(ec);
    if (ec) stack.back() = fs::directory_iterator();
    const fs::path& path = entry.path();
    // The entry's kind comes from the listing itself (a stat only where the file system gives
    // none), so a file the rules skip costs no stat.
    std::error_code kind_ec;
    if (entry.is_symlink(kind_ec) || kind_ec) continue;
    if (entry.is_directory(kind_ec)) {
      if (rules.skip_folder && rules.skip_folder(to_valid_utf8(path.filename().native()))) continue;
      fs::directory_iterator child(path, fs::directory_options::skip_permission_denied, ec);
      if (!ec) stack.push_back(std::move(child));
      continue;
    }
    if (!entry.is_regular_file(kind_ec)) continue;
    if (rules.skip_file && rules.skip_file(to_valid_utf8(path.filename().native()))) continue;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    visit(path, info);
  }
}

}  // namespace korvel
