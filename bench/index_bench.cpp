// korvel-index-bench [OUT_DIR] [NOTES] [PHASE [VAULT]]: generates the seeded vault under
// OUT_DIR/vault and a documentation vault made from the installed manual pages under OUT_DIR/docs,
// and measures the index against its references from the same run, and the process's memory over
// 30 openings. With KORVEL_BENCH_LARGE=1 it also measures a generated vault of 100,000 notes
// (OUT_DIR/vault-100000) and one folder of 100,000 small notes (OUT_DIR/flat-100000).
// With PHASE (build, open, load, walk, reconcile, watch, open_vault, get_all_notes, backlinks,
// ...), reuses the vault and repeats only that phase, for profiling; "watcher" times fifteen
// edits in a row, each to its "vault-changed"; "cycles" and "rss" are the memory figures, run in
// a process of their own on VAULT (default OUT_DIR/vault).
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "docs_vault.hpp"
#include "index/build.hpp"
#include "index/cache.hpp"
#include "index/cache_reader.hpp"
#include "index/parser.hpp"
#include "index/queries.hpp"
#include "index/reconcile.hpp"
#include "index/records_json.hpp"
#include "index/walker.hpp"
#include "index/watcher.hpp"
#include "support/test_app.hpp"
#include "vault_gen.hpp"

namespace fs = std::filesystem;
using namespace korvel;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The median of `runs` timings of `body`, in milliseconds; `prepare` runs untimed before each.
double median_ms(int runs, const std::function<void()>& body,
                 const std::function<void()>& prepare = {}) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    if (prepare) prepare();
    auto start = Clock::now();
    body();
    times.push_back(ms_since(start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void report(const char* what, double value, const char* reference_name, double reference,
            const char* target) {
  std::printf("%-44s %9.1f ms   %-28s %9.1f ms   ratio %5.2f   (target %s)\n", what, value,
              reference_name, reference, reference > 0 ? value / reference : 0.0, target);
}

// A figure of /proc/self/status in MB: "VmRSS:" (resident now) or "VmHWM:" (the peak).
double status_mb(std::string_view key = "VmRSS:") {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(key)) return std::strtod(line.c_str() + key.size(), nullptr) / 1024.0;
  return 0;
}

// The process's minor page faults so far.
long minor_faults() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double rss_mb() {
  return status_mb("VmRSS:");
}

void open_or_report(test::TestApp& app, const fs::path& root) {
  std::string text = app.call_text("open_vault", {{"path", root.string()}});
  if (!text.starts_with("{\"ok\":")) std::printf("open_vault failed: %.200s\n", text.c_str());
}

// The resident size over 30 closings, openings and note lists in this process (run alone, so
// that nothing else the benchmark did weighs in).
int memory_cycles(const fs::path& root) {
  test::TestApp app;
  std::vector<double> rss, closes;
  for (int i = 0; i < 30; ++i) {
    auto start = Clock::now();
    (void)app.call("close_vault");
    closes.push_back(ms_since(start));
    open_or_report(app, root);
    (void)app.call_text("get_all_notes");
    app.clear_events();
    rss.push_back(rss_mb());
  }
  std::printf("%-44s %9.1f MB   after cycle 5 %9.1f MB   ratio %5.2f   (target <= 1.1x)\n",
              "RSS after 30 x close, open, get_all_notes", rss[29], rss[4], rss[29] / rss[4]);
  std::sort(closes.begin() + 1, closes.end());
  std::printf("    after cycles 1, 10, 20: %.1f, %.1f, %.1f MB; close_vault %.1f ms (median)\n",
              rss[0], rss[9], rss[19], closes[15]);
  // What the allocator holds: growth with free memory growing beside it is fragmentation, with
  // the memory in use growing a leak.
  struct mallinfo2 held = ::mallinfo2();
  std::printf(
      "    allocator after cycle 30: %.1f MB in use, %.1f MB free in its heaps, %.1f MB mapped\n",
      held.uordblks / 1e6, held.fordblks / 1e6, held.hblkhd / 1e6);
  return 0;
}

// The peak and the present resident size of a process that opens the vault (from its cache when
// `warm`) and lists its notes, beside the cache file.
int open_memory(const fs::path& root, bool warm) {
  fs::path cache = index_cache_path(root);
  if (!warm) fs::remove(cache);
  test::TestApp app;
  double before = rss_mb();
  // As the desktop program answers: a large text answer is handed over in its own buffer, without
  // a copy for the envelope.
  auto answer_and_drop = [&](std::string_view command, const Json& args) {
    auto answer = app.call_answer(command, args);
    if (!answer)
      std::printf("%.*s failed: %s\n", int(command.size()), command.data(), answer.error().c_str());
    else
      (void)std::move(*answer).take_buffer();
  };
  answer_and_drop("open_vault", {{"path", root.string()}});
  answer_and_drop("get_all_notes", Json::object());
  app.clear_events();
  // An opening renames its cache file into place after it answers.
  settle_index_cache(cache);
  double cache_mb = fs::file_size(cache) / 1e6;
  std::printf(
      "    %s open + get_all_notes: peak RSS %.1f MB, RSS %.1f MB (process before %.1f MB); "
      "cache file %.1f MB, target 2x + 60 = %.1f MB\n",
      warm ? "warm" : "cold", status_mb("VmHWM:"), rss_mb(), before, cache_mb, 2 * cache_mb + 60);
  return 0;
}

// Runs this program again with a phase of its own, in a fresh process.
void run_alone(const char* self, const fs::path& out, const std::string& phase,
               const fs::path& root) {
  std::string command =
      fmt::format("'{}' '{}' 0 {} '{}'", self, out.string(), phase, root.string());
  std::fflush(stdout);
  (void)std::system(command.c_str());
}

// The figures every opening is held to, for one vault: a cold and a warm open_vault and
// get_all_notes, beside `reference` (a shell command over the same folder) of the same run.
void open_figures(test::TestApp& app, const fs::path& root, const std::string& reference_name,
                  const std::string& reference_command, const char* cold_target) {
  fs::path cache = index_cache_path(root);
  (void)std::system(reference_command.c_str());  // the page cache holds the folder from here
  double reference = median_ms(5, [&] { (void)std::system(reference_command.c_str()); });
  auto open_cmd = [&] { open_or_report(app, root); };
  double cold = median_ms(5, open_cmd, [&] {
    (void)app.call("close_vault");
    fs::remove(cache);
  });
  report("  open_vault command, no cache", cold, reference_name.c_str(), reference, cold_target);
  double warm = median_ms(5, open_cmd, [&] { (void)app.call("close_vault"); });
  report("  open_vault command, valid cache", warm, reference_name.c_str(), reference,
         reference_name.starts_with("find") ? "<= 1.5x" : "-");
  report("  open_vault command, valid cache", warm, "open_vault, no cache", cold, "<= 0.25x");
  std::size_t bytes = 0;
  double all = median_ms(5, [&] { bytes = app.call_text("get_all_notes").size(); });
  report("  get_all_notes command", all, reference_name.c_str(), reference, "<= 0.5x");
  std::printf("    reply %.1f MB, cache file %.1f MB\n", bytes / 1e6, fs::file_size(cache) / 1e6);
  (void)app.call("close_vault");
  app.clear_events();
}

std::string rg_command(const fs::path& root) {
  return "rg -i -F -c zqxvjkwpqz '" + root.string() + "' > /dev/null";
}

std::string find_command(const fs::path& root) {
  return "find '" + root.string() + "' | wc -l > /dev/null";
}

std::uint64_t read_all(const fs::path& root, const std::vector<WalkedNote>& notes) {
  std::uint64_t total = 0;
  std::vector<char> buffer(1 << 16);
  for (const auto& n : notes) {
    int fd = ::open((root / n.rel).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) total += got;
    ::close(fd);
  }
  return total;
}

// Appends a line to the note at `rel` and waits for the "vault-changed" that lists it: the
// time from the write to that event, or nothing when none came within 10 s.
std::optional<double> edit_to_event(test::TestApp& app, const fs::path& root,
                                    const std::string& rel, const std::string& tag) {
  app.clear_events();
  auto start = Clock::now();
  std::ofstream(root / rel, std::ios::app) << "\nedited #" << tag << "\n";
  auto event = app.wait_event(
      [&](const test::EmittedEvent& e) {
        if (e.name != "vault-changed") return false;
        for (const auto& n : e.payload["updated"])
          if (n["path"] == rel) return true;
        return false;
      },
      std::chrono::seconds(10));
  if (!event) return std::nullopt;
  return ms_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path out = argc > 1 ? fs::path(argv[1]) : fs::path("bench/out");
  bench::VaultShape shape;
  if (argc > 2) shape.notes = std::strtoull(argv[2], nullptr, 10);
  fs::path root = fs::absolute(out / "vault");
  fs::create_directories(out / "config");
  setenv("XDG_CONFIG_HOME", fs::absolute(out / "config").c_str(), 1);

  std::string phase = argc > 3 ? argv[3] : "";
  if (argc > 4) root = fs::absolute(argv[4]);
  if (phase == "cycles") return memory_cycles(root);
  if (phase == "rss_cold" || phase == "rss_warm") return open_memory(root, phase == "rss_warm");
  if (phase == "records") {
    // What the records of a built map take in memory, beside their text in the cache file.
    malloc_trim(0);
    const std::size_t before = ::mallinfo2().uordblks;
    NotesMap notes = build_index(root);
    const std::size_t held = ::mallinfo2().uordblks - before;
    std::size_t links = 0, headings = 0, tags = 0, text = note_list_text(notes).size();
    for (const auto& [path, note] : notes) {
      links += note.links.size();
      headings += note.headings.size();
      tags += note.tags.size() + note.aliases.size();
    }
    const double n = std::max<double>(1, notes.size());
    std::printf(
        "records of %zu notes: %.1f MB in use (%.0f B a note), text %.1f MB (%.0f B a note); "
        "a note: %.1f links, %.1f headings, %.1f tags and aliases\n",
        notes.size(), held / 1e6, held / n, text / 1e6, text / n, links / n, headings / n,
        tags / n);
    return 0;
  }
  if (phase == "watcher") {
    // Each of 15 edits to its "vault-changed", the next edit right after the event, as an
    // editor saving often would.
    test::TestApp app;
    (void)app.call("open_vault", {{"path", root.string()}});
    std::vector<WalkedNote> files = walk_indexed_notes(root);
    for (int i = 0; i < 15; ++i) {
      std::string rel = files[static_cast<std::size_t>(i) * 97].rel;
      if (auto took = edit_to_event(app, root, rel, fmt::format("watch{}", i)))
        std::printf("write -> vault-changed: %.1f ms\n", *took);
      else
        std::printf("write -> vault-changed: none\n");
    }
    return 0;
  }
  if (!phase.empty()) {
    fs::path cache = index_cache_path(root);
    NotesMap notes = build_index(root);
    save_index_cache(notes, cache);
    test::TestApp app;
    (*app.state().vault.lock()) = VaultState{root, notes, cache, std::nullopt};
    std::vector<std::pair<std::string, std::string>> contents;
    std::optional<NotesMap> kept;  // a loaded map is freed untimed, before the next load
    const long faults_before = minor_faults();
    if (phase == "parse")
      for (const auto& w : walk_indexed_notes(root)) {
        std::ifstream in(root / w.rel, std::ios::binary);
        contents.emplace_back(w.rel, std::string(std::istreambuf_iterator<char>(in), {}));
      }
    double t = median_ms(
        9,
        [&] {
          if (phase == "parse") {
            for (const auto& [rel, text] : contents)
              (void)parse_note_content(rel, text, 0, text.size());
          } else if (phase == "build") {
            notes = build_index(root);
          } else if (phase == "open") {
            auto loaded = load_index_cache(cache);
            reconcile_index(root, *loaded);
          } else if (phase == "load") {
            kept = load_index_cache(cache);
          } else if (phase == "walk") {
            (void)walk_indexed_notes(root);
          } else if (phase == "watch") {
            (void)start_index_watcher(app, root);
          } else if (phase == "reconcile") {
            reconcile_index(root, notes);
          } else if (phase == "reply") {
            (void)note_list_text(notes);
          } else if (phase == "get_all_notes") {
            (void)app.call_text("get_all_notes");
          } else if (phase == "open_vault" || phase == "open_vault_cold") {
            (void)app.call_text("open_vault", {{"path", root.string()}});
          } else if (phase == "save") {
            save_index_cache(notes, cache);
          } else if (phase == "backlinks") {
            (void)app.call("get_backlinks", {{"path", shape.hub}});
          } else if (phase == "content") {
            (void)app.call("search_content", {{"query", "zqxvjkwpqz"}});
          }
        },
        [&] {
          kept.reset();
          // An opening is timed on its own, not with the closing of the vault before it.
          if (phase == "open_vault" || phase == "open_vault_cold") (void)app.call("close_vault");
          if (phase == "open_vault_cold") fs::remove(cache);
        });
    // Pages touched for the first time, a cost the timings alone hide in fresh allocations.
    std::printf("%s: %.1f ms, %.0f minor page faults per run\n", phase.c_str(), t,
                double(minor_faults() - faults_before) / 9);
    return 0;
  }

  auto stats = bench::generate_vault(root, shape);
  ::sync();  // let the writes settle before anything is timed
  std::printf("vault: %zu notes, %.1f MB, seed %llu, %u cores\n", stats.files, stats.bytes / 1e6,
              static_cast<unsigned long long>(shape.seed), std::thread::hardware_concurrency());

  std::vector<WalkedNote> files = walk_indexed_notes(root);
  read_all(root, files);  // warm the page cache: every figure below reads from memory
  double floor = median_ms(5, [&] { read_all(root, files); });

  // The previous result is freed before each timing: freeing a map is no part of building one.
  NotesMap built;
  double build = median_ms(
      5, [&] { built = build_index(root); }, [&] { built.clear(); });
  report("full build (no cache)", build, "read every note once", floor, "<= 2x");

  fs::path cache = index_cache_path(root);
  save_index_cache(built, cache);
  double load_ms = 0, reconcile_ms = 0, save_ms = 0;
  std::optional<NotesMap> notes;
  double open = median_ms(
      5,
      [&] {
        auto t0 = Clock::now();
        notes = load_index_cache(cache);
        load_ms = ms_since(t0);
        auto t1 = Clock::now();
        reconcile_index(root, *notes);
        reconcile_ms = ms_since(t1);
        auto t2 = Clock::now();
        save_index_cache(*notes, cache);
        save_ms = ms_since(t2);
      },
      [&] { notes.reset(); });
  notes.reset();
  report("open with valid cache (load+reconcile+save)", open, "full build", build, "<= 0.25x");
  std::printf("    last run: load %.1f ms, reconcile %.1f ms, save %.1f ms; cache %.1f MB\n",
              load_ms, reconcile_ms, save_ms, fs::file_size(cache) / 1e6);

  built.clear();
  test::TestApp app;
  const char* absent = "zqxvjkwpqz";
  std::string rg = "rg -i -F -c " + std::string(absent) + " '" + root.string() + "' > /dev/null";
  double ripgrep = median_ms(5, [&] { (void)std::system(rg.c_str()); });

  // Whole commands as the page receives them: the reply envelope's text, written in full.
  std::size_t reply_bytes = 0;
  auto open_cmd = [&] {
    std::string text = app.call_text("open_vault", {{"path", root.string()}});
    if (!text.starts_with("{\"ok\":")) std::printf("open_vault failed: %.200s\n", text.c_str());
    reply_bytes = text.size();
  };
  double open_cold = median_ms(5, open_cmd, [&] {
    (void)app.call("close_vault");
    fs::remove(cache);
  });
  report("open_vault command, no cache", open_cold, "rg -i -F -c", ripgrep, "<= 2x");
  double open_warm = median_ms(5, open_cmd, [&] { (void)app.call("close_vault"); });
  report("open_vault command, valid cache", open_warm, "open_vault, no cache", open_cold,
         "<= 0.25x");
  double all_notes = median_ms(5, [&] { reply_bytes = app.call_text("get_all_notes").size(); });
  report("get_all_notes command", all_notes, "rg -i -F -c", ripgrep, "<= 0.5x");
  std::printf("    reply %.1f MB\n", reply_bytes / 1e6);
  app.clear_events();
  // The open index's memory: the process with the vault open against the process after closing.
  malloc_trim(0);
  double rss_open = rss_mb();
  (void)app.call("close_vault");
  // Closing keeps the records for the next opening to read into: here they count as the index's.
  *app.state().closed_records.lock() = RecycledRecords();
  malloc_trim(0);
  double rss_closed = rss_mb();
  (void)app.call("open_vault", {{"path", root.string()}});
  app.clear_events();
  std::printf(
      "%-44s %9.1f MB   cache file %9.1f MB   ratio %5.2f   (target <= 2x; process %.1f MB)\n",
      "resident memory of the open index", rss_open - rss_closed, fs::file_size(cache) / 1e6,
      (rss_open - rss_closed) / (fs::file_size(cache) / 1e6), rss_open);

  double content = median_ms(5, [&] {
    auto r = app.call("search_content", {{"query", absent}});
    if (!r || !r->empty()) std::printf("unexpected content hits\n");
  });
  report("search_content (absent word)", content, "rg -i -F -c", ripgrep, "<= 2x");
  // A word of most notes: the search ends at the hit limit after the first few dozen notes.
  std::size_t common_hits = 0;
  double common = median_ms(21, [&] {
    auto r = app.call("search_content", {{"query", "project"}});
    common_hits = r ? r->size() : 0;
  });
  std::printf("%-44s %9.2f ms   (%zu hits; it holds the UI thread: target a few ms)\n",
              "search_content \"project\"", common, common_hits);

  std::size_t backlinks = 0;
  double back = median_ms(21, [&] {
    auto r = app.call("get_backlinks", {{"path", shape.hub}});
    backlinks = r ? r->size() : 0;
  });
  std::printf("%-44s %9.2f ms   (%zu backlinks; target well under 50 ms)\n",
              "get_backlinks of the hub note", back, backlinks);
  double files_ms = median_ms(21, [&] { (void)app.call("search_files", {{"query", "note 12"}}); });
  std::printf("%-44s %9.2f ms   (target well under 50 ms)\n", "search_files \"note 12\"", files_ms);

  std::vector<double> batches;
  for (int i = 0; i < 5; ++i) {
    std::string rel = files[static_cast<std::size_t>(i) * 97].rel;
    if (auto took = edit_to_event(app, root, rel, fmt::format("bench{}", i)))
      batches.push_back(*took);
  }
  std::sort(batches.begin(), batches.end());
  if (!batches.empty())
    std::printf("%-44s %9.1f ms   (quiet period 200 ms + work)\n",
                "watcher batch: write -> vault-changed", batches[batches.size() / 2]);
  (void)app.call("close_vault");
  app.clear_events();
  run_alone(argv[0], out, "cycles", root);

  // A documentation site kept as a vault: every note has front matter, most are a few KB.
  fs::path docs = fs::absolute(out / "docs");
  auto docs_stats = bench::make_docs_vault(docs);
  ::sync();
  std::printf("docs vault (manual pages): %zu notes, %.1f MB\n", docs_stats.notes,
              docs_stats.bytes / 1e6);
  open_figures(app, docs, "rg -i -F -c", rg_command(docs), "<= 2x");

  if (const char* large = std::getenv("KORVEL_BENCH_LARGE"); large && std::string(large) == "1") {
    bench::VaultShape big = shape;
    big.notes = 100000;
    fs::path big_root = fs::absolute(out / "vault-100000");
    auto big_stats = bench::generate_vault(big_root, big);
    ::sync();
    std::printf("generated vault: %zu notes, %.1f MB (10,000-note figures above)\n",
                big_stats.files, big_stats.bytes / 1e6);
    open_figures(app, big_root, "rg -i -F -c", rg_command(big_root), "<= 2x");
    run_alone(argv[0], out, "rss_cold", big_root);
    run_alone(argv[0], out, "rss_warm", big_root);

    fs::path flat = fs::absolute(out / "flat-100000");
    auto flat_stats = bench::generate_flat_folder(flat, 100000);
    ::sync();
    std::printf("one folder of small notes: %zu notes, %.1f MB\n", flat_stats.files,
                flat_stats.bytes / 1e6);
    open_figures(app, flat, "find | wc -l", find_command(flat), "<= 3x");
    run_alone(argv[0], out, "rss_cold", flat);
    run_alone(argv[0], out, "rss_warm", flat);
  }
  return 0;
}
