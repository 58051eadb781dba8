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
    const fs::path path = stack.back()->path();
    stack.back().increment(ec);
    if (ec) stack.back() = fs::directory_iterator();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      if (rules.skip_folder && rules.skip_folder(to_valid_utf8(path.filename().native()))) continue;
      fs::directory_iterator child(path, fs::directory_options::skip_permission_denied, ec);
      if (!ec) stack.push_back(std::move(child));
    } else if (S_ISREG(info.st_mode)) {
      if (rules.skip_file && rules.skip_file(to_valid_utf8(path.filename().native()))) continue;
      visit(path, info);
    }
  }
}

}  // namespace korvel
