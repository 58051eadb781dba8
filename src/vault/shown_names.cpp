#include "vault/shown_names.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "util/file_io.hpp"
#include "util/text.hpp"
#include "vault/paths.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

// The parts a shown path splits into, by the rules of `safe_join`: "/" and "\" separate, empty
// and "." parts drop out.
std::vector<std::string> split_shown(std::string_view shown) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= shown.size()) {
    size_t end = shown.find_first_of("/\\", pos);
    if (end == std::string_view::npos) end = shown.size();
    std::string_view part = shown.substr(pos, end - pos);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    pos = end + 1;
  }
  return parts;
}

// Whether an entry of `folder` that the text cannot hold is shown as `wanted` or as its first
// parts.
bool shown_in_place_of(const fs::path& folder, std::span<const std::string> wanted) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string raw = it->path().filename().native();
    if (raw.find('\\') == std::string::npos && is_valid_utf8(raw)) continue;
    std::vector<std::string> shown = split_shown(to_valid_utf8(raw));
    if (!shown.empty() && shown.size() <= wanted.size() &&
        std::equal(shown.begin(), shown.end(), wanted.begin()))
      return true;
  }
  return false;
}

}  // namespace

std::string unshowable_name_error(std::string_view rel) {
  return "文件名含有无效编码或反斜杠，无法按显示的路径读写：" + quoted_literal(rel);
}

Result<fs::path> join_shown_path(const fs::path& root, std::string_view rel) {
  KV_TRY(full, safe_join(root, rel));
  std::vector<std::string> parts = split_shown(rel);
  fs::path folder = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    fs::path next = folder / parts[i];
    if (io::lstat_of(next)) {
      folder = std::move(next);
      continue;
    }
    // The rest names nothing yet; it is new unless the listing showed it for another name.
    if (shown_in_place_of(folder, std::span(parts).subspan(i)))
      return fail(unshowable_name_error(rel));
    break;
  }
  return full;
}

}  // namespace korvel
