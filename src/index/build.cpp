#include "index/build.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <thread>

#include "index/cache_reader.hpp"
#include "index/parser.hpp"
#include "index/records_json.hpp"
#include "util/file_io.hpp"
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

bool has_md_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && index::is_md_extension(name.substr(dot + 1));
}

// The vault-relative text of a walked path: invalid bytes replaced, backslashes turned into "/".
std::string rel_text(std::string_view raw) {
  std::string rel = to_valid_utf8(raw);
  std::replace(rel.begin(), rel.end(), '\\', '/');
  return rel;
}

// One indexed file as the walk meets it: the folder it is in (open), its raw name and its
// vault-relative path.
struct FoundFile {
  int dir_fd;
  const char* name;
  WalkedNote note;
  bool raw_name_is_rel;  // the relative text names the file as it is (no bytes replaced)
};

// Walks the tree on all cores: folders and slices of large folders are tasks that any worker
// takes; `on_file(worker, file)` runs on the worker that lists the file.
class ParallelWalk {
 public:
  using OnFile = std::function<void(std::size_t, FoundFile&)>;

  ParallelWalk(const fs::path& root, bool want_metadata, OnFile on_file)
      : root_(root), want_metadata_(want_metadata), on_file_(std::move(on_file)) {}

  // Callers size their per-worker outputs with workers().
  void run() {
    tasks_.push_back(std::string());
    std::vector<std::jthread> pool;
    for (std::size_t w = 1; w < workers(); ++w) pool.emplace_back([this, w] { work(w); });
    work(0);
  }

  static std::size_t workers() { return std::max(1u, std::thread::hardware_concurrency()); }

 private:
  void work(std::size_t worker) {
    for (;;) {
      std::string dir;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !tasks_.empty() || active_ == 0; });
        if (tasks_.empty()) return;
        dir = std::move(tasks_.back());
        tasks_.pop_back();
        ++active_;
      }
      list(worker, dir);
      {
        std::lock_guard lock(mutex_);
        --active_;
      }
      ready_.notify_all();
    }
  }

  void list(std::size_t worker, const std::string& dir_rel) {
    std::string dir_path = dir_rel.empty() ? root_.native() : (root_ / dir_rel).native();
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (dir_rel.empty() ? 0 : O_NOFOLLOW);
    UniqueFd owned(::open(dir_path.c_str(), flags));
    if (!owned.ok()) return;
    DIR* dir = ::fdopendir(owned.get());
    if (!dir) return;
    // The stream owns the descriptor from here; closedir closes it.
    const int fd = owned.release();
    std::vector<std::string> subdirs;
    while (const dirent* e = ::readdir(dir)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = e->d_type;
      bool md = type != DT_DIR && has_md_extension(name);
      if (type != DT_DIR && type != DT_REG && type != DT_UNKNOWN) continue;
      if (type == DT_REG && !md) continue;
      struct stat st {};
      bool stated = false;
      if (type == DT_UNKNOWN || (want_metadata_ && md)) {
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        stated = true;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
      }
      if (type != DT_DIR && !(type == DT_REG && md)) continue;
      std::string valid_name = to_valid_utf8(name);
      if (index::is_skipped_name(valid_name)) continue;
      std::string child = dir_rel.empty() ? std::string(name) : dir_rel + '/' + std::string(name);
      if (type == DT_DIR) {
        subdirs.push_back(std::move(child));
        continue;
      }
      FoundFile found{fd, e->d_name, {}, false};
      found.note.rel = rel_text(child);
      found.raw_name_is_rel = found.note.rel == child;
      if (stated) {
        found.note.size = static_cast<std::uint64_t>(st.st_size);
        found.note.mtime = whole_seconds(st.st_mtim.tv_sec);
        found.note.have_metadata = true;
      }
      // Hand the subfolders out before the slow per-file work, so that others can start.
      if (!subdirs.empty()) publish(subdirs);
      on_file_(worker, found);
    }
    if (!subdirs.empty()) publish(subdirs);
    ::closedir(dir);
  }

  void publish(std::vector<std::string>& subdirs) {
    {
      std::lock_guard lock(mutex_);
      for (auto& d : subdirs) tasks_.push_back(std::move(d));
    }
    subdirs.clear();
    ready_.notify_all();
  }

  const fs::path& root_;
  bool want_metadata_;
  OnFile on_file_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::string> tasks_;
  std::size_t active_ = 0;
};

void walk(const fs::path& root, bool want_metadata, std::vector<WalkedNote>& out) {
  std::vector<std::vector<WalkedNote>> parts(ParallelWalk::workers());
  ParallelWalk(root, want_metadata, [&](std::size_t worker, FoundFile& file) {
    parts[worker].push_back(std::move(file.note));
  }).run();
  for (auto& part : parts)
    for (auto& note : part) out.push_back(std::move(note));
}

// The records of all workers as one map; the map is the same whatever worker found what.
NotesMap merge_sorted(std::vector<std::vector<NoteIndex>>& parts) {
  std::vector<NoteIndex*> all;
  for (auto& part : parts)
    for (auto& note : part) all.push_back(&note);
  std::sort(all.begin(), all.end(),
            [](const NoteIndex* a, const NoteIndex* b) { return a->path < b->path; });
  NotesMap notes;
  for (NoteIndex* note : all) {
    std::string key = note->path;
    notes.insert_or_assign(notes.end(), std::move(key), std::move(*note));
  }
  return notes;
}

}  // namespace

std::vector<WalkedNote> walk_indexed_notes(const fs::path& root) {
  std::vector<WalkedNote> out;
  walk(root, true, out);
  return out;
}

std::vector<std::optional<NoteIndex>> parse_notes(const fs::path& root,
                                                  const std::vector<std::string>& rels) {
  std::vector<std::optional<NoteIndex>> parsed(rels.size());
  parallel_for(rels.size(), [&](std::size_t i) { parsed[i] = parse_note(root, rels[i]); });
  return parsed;
}

NotesMap build_index(const fs::path& root) {
  std::vector<std::vector<NoteIndex>> parts(ParallelWalk::workers());
  ParallelWalk(root, false, [&](std::size_t worker, FoundFile& file) {
    std::optional<NoteIndex> note = file.raw_name_is_rel
                                        ? parse_note_at(file.dir_fd, file.name, file.note.rel)
                                        : parse_note(root, file.note.rel);
    if (note) parts[worker].push_back(std::move(*note));
  }).run();
  return merge_sorted(parts);
}

IndexDiff reconcile_index_diff(const fs::path& root, NotesMap& notes) {
  struct Part {
    std::vector<std::string> seen;
    std::vector<NoteIndex> parsed;
  };
  std::vector<Part> parts(ParallelWalk::workers());
  // Workers only read the map; changes are applied after the walk.
  ParallelWalk(root, true, [&](std::size_t worker, FoundFile& file) {
    Part& part = parts[worker];
    auto it = notes.find(file.note.rel);
    bool same = it != notes.end() && file.note.have_metadata && it->second.size == file.note.size &&
                it->second.mtime == file.note.mtime;
    if (!same) {
      std::optional<NoteIndex> note = file.raw_name_is_rel
                                          ? parse_note_at(file.dir_fd, file.name, file.note.rel)
                                          : parse_note(root, file.note.rel);
      if (note) part.parsed.push_back(std::move(*note));
    }
    part.seen.push_back(std::move(file.note.rel));
  }).run();

  IndexDiff diff;
  std::vector<std::string_view> seen;
  for (auto& part : parts) {
    for (auto& note : part.parsed) {
      diff.updated.push_back(note);
      std::string key = note.path;
      notes.insert_or_assign(std::move(key), std::move(note));
    }
    for (const auto& rel : part.seen) seen.push_back(rel);
  }
  std::sort(seen.begin(), seen.end());
  for (auto it = notes.begin(); it != notes.end();) {
    if (std::binary_search(seen.begin(), seen.end(), std::string_view(it->first))) {
      ++it;
    } else {
      diff.removed.push_back(it->first);
      it = notes.erase(it);
    }
  }
  std::sort(diff.updated.begin(), diff.updated.end(),
            [](const NoteIndex& a, const NoteIndex& b) { return a.path < b.path; });
  return diff;
}

void reconcile_index(const fs::path& root, NotesMap& notes) {
  (void)reconcile_index_diff(root, notes);
}

std::vector<NoteIndex> collect_notes(const NotesMap& notes) {
  std::vector<NoteIndex> out;
  out.reserve(notes.size());
  for (const auto& [path, note] : notes) out.push_back(note);
  return out;
}

}  // namespace korvel
