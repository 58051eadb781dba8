// Start-up: single-instance forwarding first, then the shared state, the schemes and the
// command table, the application context built on a thread of its own, and the GTK loop.
#include "run.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_context.hpp"
#include "gtk_app.hpp"
#include "platform/single_instance.hpp"
#include "platform/stack_thread.hpp"
#include "settings/config.hpp"
#include "shell.hpp"
#include "window_icon.hpp"

namespace korvel {

namespace {

constexpr std::size_t kContextStack = 8u << 20;

[[noreturn]] void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::exit(101);
}

[[noreturn]] void startup_failed(std::string_view cause) {
  fatal(fmt::format("Korvel 启动失败: {}", cause));
}

// The process's arguments as the kernel holds them, raw bytes, program path first.
std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::string current_folder() {
  std::vector<char> buffer(4096);
  while (!::getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

AppContext build_context() {
  std::optional<Result<AppContext>> built;
  auto started = platform::run_with_stack(kContextStack, [&] {
    try {
      built = build_app_context();
    } catch (const std::exception& e) {
      built = fail(e.what());
    }
  });
  if (!started) fatal(fmt::format("unable to create thread with 8MiB stack: {}", started.error()));
  if (!built || !*built)
    fatal(fmt::format("failed to create the application context: {}",
                      built ? built->error() : "the thread ended without a result"));
  return std::move(**built);
}

struct Running {
  std::shared_ptr<shell::Shell> shell;
};

void on_activate(GtkApplication* application, gpointer data) {
  auto* running = static_cast<Running*>(data);
  // A GApplication may be activated again; the window "main" exists once.
  if (gtk_application_get_windows(application)) return;
  running->shell->create_windows(application);
}

}  // namespace

void run() {
  shell::prefer_processor_painting_without_gpu();
  std::vector<std::string> args = process_arguments();

  // Decided before anything else exists: a later launch hands over its arguments and ends.
  auto dir = platform::instance_dir();
  if (!dir) startup_failed(dir.error());
  auto server = platform::claim_instance(*dir, kAppIdentifier, {args, current_folder()});
  if (!server) startup_failed(server.error());
  if (!*server) return;

  // The shared state lives in the application handle; the "kvlasset" scheme, the command table
  // and the setup step are wired by the shell when it creates the window.
  shell::GtkApp app(std::move(args));
  AppContext context = build_context();

  if (!gtk_init_check(nullptr, nullptr)) startup_failed("cannot open display");
  shell::set_default_window_icon();
  Running running{std::make_shared<shell::Shell>(app, context)};
  app.set_sink(running.shell);
  std::weak_ptr<shell::Shell> target = running.shell;
  (*server)->start([&app, target](platform::LaunchMessage launch) {
    app.ui().post([target, launch = std::move(launch)] {
      if (auto s = target.lock()) s->on_second_instance(launch);
    });
  });

  GtkApplication* application =
      gtk_application_new(context.identity.identifier.data(), G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &running);
  int status = g_application_run(G_APPLICATION(application), 0, nullptr);
  g_object_unref(application);

  server->reset();
  app.set_sink({});
  running.shell.reset();
  app.join_runtime();
  if (status != 0) startup_failed(fmt::format("the event loop ended with status {}", status));
}

}  // namespace korvel
