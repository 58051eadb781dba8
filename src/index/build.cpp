#include "index/build.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <thread>

#include "config.hpp"
#include "index/cache_reader.hpp"
#include "index/parser.hpp"
#include "index/records_json.hpp"
#include "util/text.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace index {

bool is_skipped_name(std::string_view name) {
  return name.starts_with('.') || name == "node_modules" || name == "$RECYCLE.BIN" ||
         name == "System Volume Information";
}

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
    int fd = ::open(dir_path.c_str(), flags);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      return;
    }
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

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body,
                  std::size_t min_per_thread) {
  std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  std::size_t threads = std::min(cores, count / std::max<std::size_t>(1, min_per_thread));
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) body(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) body(i);
  };
  std::vector<std::jthread> pool;
  pool.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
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

namespace {

// Reads the cache's records on all cores; any invalid one fails the whole read.
Status read_records(const std::vector<std::string_view>& elements,
                    std::vector<NoteIndex>& records) {
  records.assign(elements.size(), NoteIndex{});
  std::atomic<bool> failed{false};
  constexpr std::size_t kChunk = 128;
  std::size_t chunks = (elements.size() + kChunk - 1) / kChunk;
  parallel_for(
      chunks,
      [&](std::size_t c) {
        for (std::size_t i = c * kChunk; i < std::min(elements.size(), (c + 1) * kChunk); ++i) {
          if (failed.load(std::memory_order_relaxed)) return;
          JsonReader element(elements[i]);
          auto note = read_note_index(element);
          element.skip_ws();
          if (!note || !element.at_end()) {
            failed = true;
            return;
          }
          records[i] = std::move(*note);
        }
      },
      2);
  if (failed) return fail("invalid record");
  return {};
}

}  // namespace

std::optional<NotesMap> parse_index_cache(std::string_view content) {
  JsonReader in(content);
  std::optional<std::uint64_t> version;
  std::vector<NoteIndex> records;
  bool have_notes = false;
  Status read = in.read_object([&](std::string_view key) -> Status {
    if (key == "version") {
      KV_TRY(v, in.read_u64());
      if (v > 0xFFFFFFFFull) return fail("invalid value: expected u32");
      version = v;
    } else if (key == "notes") {
      have_notes = true;
      KV_TRY(elements, in.split_array());
      KV_CHECK(read_records(elements, records));
    } else {
      return in.skip_value();
    }
    return {};
  });
  if (!read || !version || !have_notes) return std::nullopt;
  in.skip_ws();
  if (!in.at_end() || *version != kIndexCacheVersion) return std::nullopt;
  NotesMap notes;
  for (auto& record : records) {
    std::string key = record.path;
    if (notes.empty() || notes.rbegin()->first < key)
      notes.emplace_hint(notes.end(), std::move(key), std::move(record));
    else
      notes.insert_or_assign(std::move(key), std::move(record));
  }
  return notes;
}

namespace {

// Enough for the envelope, the vault's root (a long, escaped path) and an opened file's path.
constexpr std::size_t kReplyRoom = 64 * 1024;

// The whole content of a regular file, or nothing.
std::optional<std::string> read_cache_file(const fs::path& cache_path) {
  int fd = ::open(cache_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // Room beyond the file: an unchanged open hands this buffer on as its reply, which wraps the
  // notes list where it lies (vault root, envelope) without a second copy of the list.
  std::string content;
  content.reserve(static_cast<std::size_t>(st.st_size) + kReplyRoom);
  content.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < content.size()) {
    ssize_t n = ::read(fd, content.data() + got, content.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != content.size()) return std::nullopt;
  return content;
}

}  // namespace

std::optional<NotesMap> load_index_cache(const fs::path& cache_path) {
  std::optional<std::string> content = read_cache_file(cache_path);
  if (!content) return std::nullopt;
  if (auto notes = read_cache_in_writer_form(*content)) return notes;
  return parse_index_cache(*content);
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

std::string index_cache_content(const NotesMap& notes) {
  std::string list = note_list_text(notes);
  std::string out;
  out.reserve(list.size() + 24);
  out += "{\"version\":1,\"notes\":";
  out += list;
  out += '}';
  return out;
}

void save_index_cache(const NotesMap& notes, const fs::path& cache_path) {
  std::error_code ec;
  fs::create_directories(cache_path.parent_path(), ec);
  std::string content = index_cache_content(notes);
  fs::path tmp = cache_path;
  tmp.replace_extension("json.tmp");
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::size_t written = 0;
  bool ok = true;
  while (written < content.size()) {
    ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // The content reaches the disk before the name does: after a power cut the cache is the old
  // file or the new one, never an empty or partial one.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok) fs::rename(tmp, cache_path, ec);
  if (!ok || ec) fs::remove(tmp, ec);
}

OpenedIndex load_or_build_index(const fs::path& root, const fs::path& cache_path) {
  OpenedIndex opened;
  std::optional<std::string> content = read_cache_file(cache_path);
  std::optional<NotesMap> cached;
  bool writer_form = false;
  if (content) {
    cached = read_cache_in_writer_form(*content);
    writer_form = cached.has_value();
    if (!cached) cached = parse_index_cache(*content);
  }
  if (!cached) {
    opened.notes = build_index(root);
    opened.notes_json = note_list_text(opened.notes);
    save_index_cache(opened.notes, cache_path);
    return opened;
  }
  opened.notes = std::move(*cached);
  IndexDiff diff = reconcile_index_diff(root, opened.notes);
  if (diff.updated.empty() && diff.removed.empty() && writer_form) {
    // The file already holds exactly what a rewrite would write, and the reply's list with it:
    // the list is cut out of the file's own buffer.
    std::string_view list = cache_notes_text(*content);
    const std::size_t begin = static_cast<std::size_t>(list.data() - content->data());
    const std::size_t length = list.size();
    content->resize(begin + length);
    content->erase(0, begin);
    opened.notes_json = std::move(*content);
    return opened;
  }
  opened.notes_json = note_list_text(opened.notes);
  save_index_cache(opened.notes, cache_path);
  return opened;
}

std::vector<NoteIndex> collect_notes(const NotesMap& notes) {
  std::vector<NoteIndex> out;
  out.reserve(notes.size());
  for (const auto& [path, note] : notes) out.push_back(note);
  return out;
}

std::string sha256_hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

fs::path index_cache_path(const fs::path& root) {
  return config_dir() / "cache" / "index" / (sha256_hex(to_valid_utf8(root.native())) + ".json");
}

}  // namespace korvel
