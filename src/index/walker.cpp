#include "index/walker.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "index/parser.hpp"
#include "util/parallel_for.hpp"
#include "util/text.hpp"
#include "util/unique_fd.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace index {

bool is_md_extension(std::string_view extension) {
  return extension.size() == 2 && (extension[0] | 0x20) == 'm' && (extension[1] | 0x20) == 'd';
}

}  // namespace index

namespace {

// Large enough that handing a slice out costs little beside its work, small enough that a folder
// of a few thousand notes is spread over all cores.
constexpr std::size_t kNotesPerSlice = 128;

bool has_md_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && index::is_md_extension(name.substr(dot + 1));
}

// Whether a raw path is its own vault-relative text: valid UTF-8 without backslashes.
bool is_plain_text(std::string_view raw) {
  return raw.find('\\') == std::string_view::npos && is_valid_utf8(raw);
}

// The vault-relative text of a walked path: invalid bytes replaced, backslashes turned into "/".
std::string rel_text(std::string_view raw) {
  std::string rel = to_valid_utf8(raw);
  std::replace(rel.begin(), rel.end(), '\\', '/');
  return rel;
}

void walk(const fs::path& root, bool want_metadata, std::vector<WalkedNote>& out) {
  std::vector<std::vector<WalkedNote>> parts(ParallelWalk::workers());
  ParallelWalk(root, want_metadata, [&](std::size_t worker, FoundFile& file) {
    parts[worker].push_back({std::string(file.rel), file.size, file.mtime, file.have_metadata});
  }).run();
  for (auto& part : parts)
    for (auto& note : part) out.push_back(std::move(note));
}

}  // namespace

std::size_t ParallelWalk::workers() {
  return std::max(1u, std::thread::hardware_concurrency());
}

void ParallelWalk::run() {
  if (side_ && side_->before_walk) side_->before_walk();
  tasks_.push_back(Task{});
  // Each worker returns only when the whole tree is listed.
  run_in_parallel(
      workers() - 1, [this](std::size_t worker) { work(worker); }, ThreadGroup::walk);
}

void ParallelWalk::work(std::size_t worker) {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return !tasks_.empty() || active_ == 0; });
      if (tasks_.empty()) return;
      task = std::move(tasks_.back());
      tasks_.pop_back();
      ++active_;
    }
    if (task.dir)
      visit_files(worker, ::dirfd(task.dir.get()), task.rel, task.files);
    else
      list(worker, task);
    {
      std::lock_guard lock(mutex_);
      --active_;
    }
    ready_.notify_all();
  }
}

void ParallelWalk::list(std::size_t worker, const Task& task) {
  const std::string& dir_rel = task.rel;
  const bool folder_hook = side_ && side_->on_folder;
  if (folder_hook && !dir_rel.empty()) side_->on_folder(dir_rel, true);
  std::string dir_path = dir_rel.empty() ? root_.native() : (root_ / dir_rel).native();
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (dir_rel.empty() ? 0 : O_NOFOLLOW);
  UniqueFd owned(::open(dir_path.c_str(), flags));
  if (!owned.ok()) return;
  DIR* stream = ::fdopendir(owned.get());
  if (!stream) return;
  // The stream owns the descriptor from here; closedir closes it once this listing and the
  // slices of its notes handed to other workers are done.
  const int fd = owned.release();
  std::shared_ptr<DIR> dir(stream, ::closedir);
  std::vector<Task> subdirs;
  // Notes the listing names as regular files wait here; a full slice is handed out to any
  // worker, the rest is visited by this one when the listing ends. Opening or stat'ing them is
  // the slow part of a folder of many notes.
  std::vector<std::string> notes;
  // Every path below this folder starts with `child`'s prefix; it is its own relative text when
  // the folder's path and the name are.
  std::string child = dir_rel.empty() ? std::string() : dir_rel + '/';
  const std::size_t prefix = child.size();
  const bool plain_dir = is_plain_text(dir_rel);
  std::string altered;
  while (const dirent* e = ::readdir(stream)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    if (side_ && (type == DT_REG || type == DT_UNKNOWN) && side_->wants(name))
      side_->visit(fd, e->d_name);
    if (task.side_only) {
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      if (type == DT_DIR) {
        std::string rel = dir_rel + '/' + std::string(name);
        if (!is_always_skipped(name))
          subdirs.push_back({std::move(rel), true});
        else if (folder_hook)
          side_->on_folder(rel, false);
      }
      continue;
    }
    bool md = type != DT_DIR && has_md_extension(name);
    if (type != DT_DIR && type != DT_REG && type != DT_UNKNOWN) continue;
    if (type == DT_REG && !md) continue;
    struct stat st {};
    bool stated = false;
    // A note the listing names as a regular file is stat'ed with its slice.
    if (type == DT_UNKNOWN) {
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      stated = true;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    if (type != DT_DIR && !(type == DT_REG && md)) continue;
    const bool valid = is_valid_utf8(name);
    if (valid ? index::is_skipped_name(name) : index::is_skipped_name(to_valid_utf8(name))) {
      // A folder the index skips may still hold side files.
      if (side_ && type == DT_DIR) {
        std::string rel = child.substr(0, prefix) + std::string(name);
        if (!is_always_skipped(name))
          subdirs.push_back({std::move(rel), true});
        else if (folder_hook)
          side_->on_folder(rel, false);
      }
      continue;
    }
    child.resize(prefix);
    child += name;
    if (type == DT_DIR) {
      subdirs.push_back({child, false});
      continue;
    }
    if (!stated) {
      notes.emplace_back(name);
      if (notes.size() == kNotesPerSlice) {
        subdirs.push_back({dir_rel, false, dir, std::move(notes)});
        notes.clear();
        publish(subdirs);
      }
      continue;
    }
    FoundFile found{fd, e->d_name, child, 0, 0, false, true};
    if (!plain_dir || !valid || name.find('\\') != std::string_view::npos) {
      altered = rel_text(child);
      found.rel = altered;
      found.raw_name_is_rel = altered == child;
    }
    if (stated) {
      found.size = static_cast<std::uint64_t>(st.st_size);
      found.mtime = whole_seconds(st.st_mtim.tv_sec);
      found.have_metadata = true;
    }
    // Hand the subfolders out before the slow per-file work, so that others can start.
    if (!subdirs.empty()) publish(subdirs);
    on_file_(worker, found);
  }
  if (!subdirs.empty()) publish(subdirs);
  visit_files(worker, fd, dir_rel, notes);
}

void ParallelWalk::visit_files(std::size_t worker, int dir_fd, const std::string& dir_rel,
                               const std::vector<std::string>& names) {
  std::string child = dir_rel.empty() ? std::string() : dir_rel + '/';
  const std::size_t prefix = child.size();
  const bool plain_dir = is_plain_text(dir_rel);
  std::string altered;
  for (const std::string& name : names) {
    struct stat st {};
    if (want_metadata_ &&
        (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)))
      continue;
    child.resize(prefix);
    child += name;
    FoundFile found{dir_fd, name.c_str(), child, 0, 0, false, true};
    if (!plain_dir || !is_valid_utf8(name) || name.find('\\') != std::string::npos) {
      altered = rel_text(child);
      found.rel = altered;
      found.raw_name_is_rel = altered == child;
    }
    if (want_metadata_) {
      found.size = static_cast<std::uint64_t>(st.st_size);
      found.mtime = whole_seconds(st.st_mtim.tv_sec);
      found.have_metadata = true;
    }
    on_file_(worker, found);
  }
}

void ParallelWalk::publish(std::vector<Task>& subdirs) {
  {
    std::lock_guard lock(mutex_);
    for (auto& d : subdirs) tasks_.push_back(std::move(d));
  }
  subdirs.clear();
  ready_.notify_all();
}

std::vector<WalkedNote> walk_indexed_notes(const fs::path& root) {
  std::vector<WalkedNote> out;
  walk(root, true, out);
  return out;
}

}  // namespace korvel
