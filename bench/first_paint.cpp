// Start-up to first paint of a windowed program under X (Xvfb): starts the program, samples a
// screen pixel (a quarter of the way in from the top left) every millisecond and reports when it
// shows the page's own background colour, which neither the root window, GTK's empty window nor
// the web view's blank surface has.
//   korvel-first-paint RUNS RRGGBB PROGRAM [ARGS...]
// Each run has its own XDG folders, so no earlier run or settings influence it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Probe {
  Display* display;
  Window root;
  int x;
  int y;
  unsigned long colour;

  bool page_painted() const {
    XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel == colour;
  }
};

// One run: milliseconds from the fork to the first painted sample, or -1.
double run_once(const Probe& probe, char** argv) {
  char home_template[] = "/tmp/korvel-paint-XXXXXX";
  fs::path home = mkdtemp(home_template);
  for (const char* sub : {"config", "data", "cache", "runtime"}) fs::create_directories(home / sub);
  fs::permissions(home / "runtime", fs::perms::owner_all);

  auto started = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    execv(argv[0], argv);
    _exit(127);
  }
  double result = -1;
  while (Clock::now() - started < std::chrono::seconds(20)) {
    if (probe.page_painted()) {
      result = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  fs::remove_all(home);
  // Let the window disappear before the next run.
  while (probe.page_painted()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: korvel-first-paint RUNS RRGGBB PROGRAM [ARGS...]\n");
    return 2;
  }
  int runs = std::atoi(argv[1]);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "korvel-first-paint: no X display\n");
    return 1;
  }
  int screen = DefaultScreen(display);
  Probe probe{display, DefaultRootWindow(display), DisplayWidth(display, screen) / 4,
              DisplayHeight(display, screen) / 4, std::strtoul(argv[2], nullptr, 16)};
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(run_once(probe, argv + 3));
  XCloseDisplay(display);
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  std::printf("%s: first paint median %.0f ms (runs:", argv[3], sorted[sorted.size() / 2]);
  for (double t : times) std::printf(" %.0f", t);
  std::printf(")\n");
  return 0;
}
