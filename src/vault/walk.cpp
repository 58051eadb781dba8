#include "vault/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "util/text.hpp"
#include "util/unique_fd.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

// A folder being listed: its stream (which owns its descriptor) and its path.
struct OpenFolder {
  DIR* stream;
  std::string path;
};

// Opens the folder `name` inside `parent` (or the path itself when `parent` is AT_FDCWD) for
// listing; links are not followed below the root.
DIR* open_folder(int parent, const char* name, bool follow) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  UniqueFd fd(::openat(parent, name, flags));
  if (!fd.ok()) return nullptr;
  DIR* stream = ::fdopendir(fd.get());
  if (stream) (void)fd.release();
  return stream;
}

// The rules see names as text; a name that is valid UTF-8 already is passed as it is.
bool skipped(bool (*rule)(std::string_view), std::string_view name) {
  if (!rule) return false;
  if (is_valid_utf8(name)) return rule(name);
  return rule(to_valid_utf8(name));
}

}  // namespace

void walk_regular_files(const fs::path& root, const WalkRules& rules,
                        const std::function<void(const fs::path&, const struct stat&)>& visit) {
  std::vector<OpenFolder> stack;
  if (DIR* top = open_folder(AT_FDCWD, root.c_str(), true)) stack.push_back({top, root.native()});
  while (!stack.empty()) {
    OpenFolder& folder = stack.back();
    const dirent* e = ::readdir(folder.stream);
    if (!e) {
      ::closedir(folder.stream);
      stack.pop_back();
      continue;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    const int fd = ::dirfd(folder.stream);
    // The entry's kind comes from the listing itself (a stat only where the file system gives
    // none), so a file the rules skip costs no stat.
    unsigned char type = e->d_type;
    struct stat info {};
    bool have_info = false;
    if (type == DT_UNKNOWN) {
      if (::fstatat(fd, e->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      have_info = true;
      type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR) {
      if (skipped(rules.skip_folder, name)) continue;
      DIR* child = open_folder(fd, e->d_name, false);
      if (!child) continue;
      std::string path = folder.path;
      if (!path.empty() && path.back() != '/') path += '/';
      path += name;
      // `folder` is not used past this point: the push may move it.
      stack.push_back({child, std::move(path)});
      continue;
    }
    if (type != DT_REG) continue;
    if (skipped(rules.skip_file, name)) continue;
    if (!have_info && ::fstatat(fd, e->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode)) continue;
    fs::path path = fs::path(folder.path) / std::string(name);
    visit(path, info);
  }
}

}  // namespace korvel
