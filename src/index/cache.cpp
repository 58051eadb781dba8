#include "index/cache.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "index/build.hpp"
#include "index/cache_reader.hpp"
#include "index/reconcile.hpp"
#include "index/records_json.hpp"
#include "platform/allocator.hpp"
#include "settings/config.hpp"
#include "util/file_io.hpp"
#include "util/parallel_for.hpp"
#include "util/text.hpp"
#include "util/unique_fd.hpp"

namespace korvel {

namespace fs = std::filesystem;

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

// The whole content of the cache file, or nothing. It has room beyond its end: an unchanged open
// hands this buffer on as its reply, which wraps the notes list where it lies (vault root,
// envelope) without a second copy of the list.
std::optional<std::string> read_whole_file(const fs::path& cache_path, std::size_t front) {
  auto content = io::read_file(cache_path, io::kNoLimit, kReplyRoom, front);
  if (!content) return std::nullopt;
  return std::move(*content);
}

// A large file is read in slices on all cores: copying 13 MB into fresh pages takes a core a few
// milliseconds. Anything unexpected (a short read, a file that grew) is left to the plain read.
std::optional<std::string> read_cache_file(const fs::path& cache_path, std::size_t front = 0) {
  constexpr std::size_t kSlice = std::size_t(1) << 20;
  UniqueFd fd(::open(cache_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) < 4 * kSlice)
    return read_whole_file(cache_path, front);
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  std::string data;
  data.reserve(front + size + 1 + kReplyRoom);
  platform::prefer_large_pages(data.data(), data.capacity());
  std::atomic<bool> whole{true};
  data.resize_and_overwrite(front + size, [&](char* p, std::size_t n) {
    std::memset(p, 0, front);
    parallel_for((size + kSlice - 1) / kSlice,
                 [&](std::size_t i) {
                   std::size_t at = i * kSlice;
                   std::size_t left = std::min(kSlice, size - at);
                   while (left > 0) {
                     ssize_t got = ::pread(fd.get(), p + front + at, left, static_cast<off_t>(at));
                     if (got <= 0) {
                       whole = false;
                       return;
                     }
                     at += static_cast<std::size_t>(got);
                     left -= static_cast<std::size_t>(got);
                   }
                 },
                 2);
    return n;
  });
  char beyond;
  if (!whole || ::pread(fd.get(), &beyond, 1, static_cast<off_t>(size)) != 0)
    return read_whole_file(cache_path, front);
  return data;
}

}  // namespace

std::optional<NotesMap> load_index_cache(const fs::path& cache_path) {
  settle_index_cache(cache_path);
  std::optional<std::string> content = read_cache_file(cache_path);
  if (!content) return std::nullopt;
  if (auto notes = read_cache_in_writer_form(*content)) return notes;
  return parse_index_cache(*content);
}

namespace {

// What the cache file holds before its list of records.
constexpr std::string_view kContentHead = "{\"version\":1,\"notes\":";
static_assert(kContentHead.size() == kCacheListOffset);

}  // namespace

std::string index_cache_content(const NotesMap& notes) {
  return note_list_text(notes, kContentHead, "}");
}

namespace {

// Creates the folder and replaces the file through "<name>.json.tmp"; failures are silent.
// `written`, when given, is called once the content is in the temporary file, or the save failed
// before that: from then on the save no longer reads `content`. With `growing`, `content` is
// the text's bytes from `content.data()` on as they are finished; a text its writer gave up
// leaves the file as it was.
void write_cache_file(const fs::path& cache_path, std::string_view content,
                      const std::function<void()>& written = {},
                      const GrowingText* growing = nullptr, std::size_t from = 0) {
  std::error_code ec;
  fs::create_directories(cache_path.parent_path(), ec);
  fs::path temp = cache_path.filename();
  temp.replace_extension("json.tmp");
  bool told = false;
  auto tell = [&] {
    if (written && !told) written();
    told = true;
  };
  auto write_all = [](int fd, std::string_view left) {
    while (!left.empty()) {
      ssize_t n = ::write(fd, left.data(), left.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      left.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
  };
  (void)io::replace_at_with(
      AT_FDCWD, cache_path,
      [&](int fd) {
        int errnum = 0;
        if (!growing) {
          errnum = write_all(fd, content);
        } else {
          for (std::size_t at = from;;) {
            std::optional<std::string_view> piece = growing->next(at);
            if (!piece) {
              errnum = ECANCELED;
              break;
            }
            if (piece->empty()) break;
            if ((errnum = write_all(fd, *piece)) != 0) break;
            at += piece->size();
          }
        }
        tell();
        return errnum;
      },
      {.temp_name = temp.native(), .mode = 0644});
  tell();
}

// Cache files written on a thread of their own: for the index watcher, whose next batch does not
// wait for the disk, and for an opening, which waits only until its content is in the temporary
// file (the sync to the disk and the rename follow here). Per file only the newest content waits;
// every other save and every read of a file first settles what is queued for it, so the saves of
// one file land in the order they were made and a reader never sees an older file than the last
// save.
class LaterSaves {
 public:
  ~LaterSaves() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

  void add(const fs::path& path, std::string content) {
    std::lock_guard lock(mutex_);
    release(path);
    pending_[path] = Pending{std::move(content), {}, nullptr};
    start();
    changed_.notify_all();
  }

  // Saves `text` on the worker from its byte `from` on, written into the file as its writer
  // finishes it; `written` is set once the worker no longer reads the text (wait_written), while
  // the sync and the rename go on.
  void lend_growing(const fs::path& path, const GrowingText& text, std::size_t from,
                    bool& written) {
    std::unique_lock lock(mutex_);
    release(path);
    pending_.erase(path);
    changed_.wait(lock, [&] { return writing_ != path; });
    pending_[path] = Pending{{}, {}, &written, &text, from};
    start();
    changed_.notify_all();
  }

  void wait_written(const bool& written) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return written; });
  }

  // A save made now supersedes what is queued: it is dropped, and a write in progress is waited
  // for.
  void drop(const fs::path& path) {
    std::unique_lock lock(mutex_);
    release(path);
    pending_.erase(path);
    changed_.wait(lock, [&] { return writing_ != path; });
  }

  // Waits until everything queued for `path` is written.
  void settle(const fs::path& path) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !pending_.contains(path) && writing_ != path; });
  }

 private:
  // Queued content: owned, or borrowed from a caller that waits until `written` is set (under
  // the lock, once the content is no longer read).
  struct Pending {
    std::string owned;
    std::string_view borrowed;
    bool* written = nullptr;
    const GrowingText* growing = nullptr;
    std::size_t from = 0;
  };

  void start() {
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
  }

  // A borrowed content superseded before it was written: its caller need not wait any more.
  void release(const fs::path& path) {
    auto it = pending_.find(path);
    if (it == pending_.end() || !it->second.written) return;
    *it->second.written = true;
    it->second.written = nullptr;
    changed_.notify_all();
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stop_ || !pending_.empty(); });
      // Stopping still writes what is queued.
      if (pending_.empty()) return;
      auto next = pending_.extract(pending_.begin());
      writing_ = next.key();
      lock.unlock();
      Pending& job = next.mapped();
      if (job.written) {
        write_cache_file(
            next.key(), job.borrowed,
            [&] {
              {
                std::lock_guard written_lock(mutex_);
                *job.written = true;
              }
              changed_.notify_all();
            },
            job.growing, job.from);
      } else {
        write_cache_file(next.key(), job.owned);
      }
      job.owned.clear();
      lock.lock();
      writing_.clear();
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<fs::path, Pending> pending_;
  fs::path writing_;
  bool stop_ = false;
  std::thread worker_;
};

LaterSaves& later_saves() {
  static LaterSaves saves;
  return saves;
}

// Writes the cache file for `opened.notes` and makes its records the reply's list: the map is
// written as text once, the reply's list being the file's own list where it lies, after
// `front_room` bytes left for the reply's head.
void save_and_reply(OpenedIndex& opened, const fs::path& cache_path, std::size_t front_room) {
  std::string head(front_room, ' ');
  head += kContentHead;
  // The opening waits for the write, not for the sync to the disk (for a large vault a fifth of
  // its opening): the sync and the rename finish on the saving thread, which every later save and
  // read of the file waits for. Until the rename the old file (or none) stands, whole. The file
  // is written while the text is: each finished stretch goes to the file at once.
  std::string text;
  {
    GrowingText growing;
    bool written = false;
    later_saves().lend_growing(cache_path, growing, front_room, written);
    // Also when the text cannot be made: the saver gives up, and nothing here is freed before
    // it let go of it.
    struct Lent {
      GrowingText& growing;
      const bool& written;
      ~Lent() {
        growing.finish(false);
        later_saves().wait_written(written);
      }
    } lent{growing, written};
    text = note_list_text(opened.notes, head, "}", &growing);
    growing.finish(true);
  }
  opened.notes_begin = head.size();
  text.pop_back();
  opened.notes_json = std::move(text);
}

}  // namespace

void save_index_cache(const NotesMap& notes, const fs::path& cache_path) {
  save_cache_content(index_cache_content(notes), cache_path);
}

void save_cache_content(std::string_view content, const fs::path& cache_path) {
  later_saves().drop(cache_path);
  write_cache_file(cache_path, content);
}

void save_index_cache_later(const NotesMap& notes, const fs::path& cache_path) {
  later_saves().add(cache_path, index_cache_content(notes));
}

void settle_index_cache(const fs::path& cache_path) {
  later_saves().settle(cache_path);
}

OpenedIndex load_or_build_index(const fs::path& root, const fs::path& cache_path,
                                std::size_t list_room, const SideFiles* side,
                                RecycledRecords* recycled) {
  OpenedIndex opened;
  settle_index_cache(cache_path);
  // With a cache file to load, the folder is walked meanwhile: the walk waits on the file system
  // and the load on memory, and neither needs the other until they are compared.
  FolderScan scan;
  std::shared_future<void> scanned;
  std::jthread scanner;
  if (struct stat st{}; ::stat(cache_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    std::promise<void> done;
    scanned = done.get_future().share();
    scanner = std::jthread([&root, &scan, side, done = std::move(done)]() mutable {
      scan = FolderScan::of(root, side);
      done.set_value();
    });
  }
  // Each slice of records is compared with the walk on the worker that read it, while it is
  // fresh in that core's cache.
  std::atomic<std::size_t> unchanged{0};
  CacheSliceVisitor compare;
  if (scanned.valid())
    compare = [&](const NotesMap& slice) {
      scanned.wait();
      unchanged.fetch_add(count_unchanged(slice, scan), std::memory_order_relaxed);
    };
  // The file is read after `front_room` bytes of the buffer, so that its list starts at
  // `list_room`.
  const std::size_t front_room = list_room > kCacheListOffset ? list_room - kCacheListOffset : 0;
  std::optional<std::string> buffer = read_cache_file(cache_path, front_room);
  std::string_view content;
  if (buffer) content = std::string_view(*buffer).substr(front_room);
  std::optional<NotesMap> cached;
  bool writer_form = false;
  if (buffer) {
    cached = read_cache_in_writer_form(content, compare, recycled);
    writer_form = cached.has_value();
    if (!cached) cached = parse_index_cache(content);
  }
  if (scanner.joinable()) scanner.join();
  if (!cached) {
    opened.notes = build_index(root, side);
    save_and_reply(opened, cache_path, front_room);
    return opened;
  }
  opened.notes = std::move(*cached);
  if (!scanned.valid()) scan = FolderScan::of(root, side);
  IndexDiff diff;
  // A file in the writer's form whose records all match the walk is left as it is.
  const bool nothing_changed =
      writer_form && scan_changes_nothing(scan, opened.notes.size(), unchanged.load());
  if (!nothing_changed) diff = reconcile_with_scan(root, opened.notes, scan);
  if (diff.updated.empty() && diff.removed.empty() && writer_form) {
    // The file already holds exactly what a rewrite would write, and the reply's list with it:
    // the list stays where it lies in the file's own buffer, only what follows it is cut off.
    std::string_view list = cache_notes_text(content);
    opened.notes_begin = static_cast<std::size_t>(list.data() - buffer->data());
    buffer->resize(opened.notes_begin + list.size());
    opened.notes_json = std::move(*buffer);
    return opened;
  }
  save_and_reply(opened, cache_path, front_room);
  return opened;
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
