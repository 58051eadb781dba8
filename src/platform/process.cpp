/*
 * Runs a program as a child process whose standard input and output are pipes held by a movable
 * owner object. Spawning prepares the pipes, the merged environment and the process group, then
 * hands the parent's two pipe ends and the pid to that object. Input is written in pieces under a
 * deadline, and output is read by whoever takes the read end. Destroying the object, or assigning
 * over it, kills the group, reaps the child and then closes the pipe ends still held.
 */
#include "platform/process.hpp"
#include "util/file_io.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace korvel::platform {

namespace {

// Owns the two ends of a pipe until they are handed on.
struct Pipe {
  UniqueFd read;
  UniqueFd write;
  ~Pipe() {
    read.reset();
    write.reset();
  }
  bool open() {
    int fds[2];
    // Close-on-exec keeps the parent's ends out of the child; a child holding a write end of its
    // own input would never see end of file there. The copies made by dup2 in spawn do not carry
    // the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read.reset(fds[0]);
    write.reset(fds[1]);
    return true;
  }
};

// Inherited entries that env overrides are left out, so a name never stands twice with different
// values: A=1 inherited and A=2 in env gives only A=2. An entry without "=" counts as a name in
// full.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& env) {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view item(*entry);
    auto eq = item.find('=');
    std::string name(item.substr(0, eq));
    if (!env.contains(name)) out.emplace_back(item);
  }
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

// The result points into the strings of `items`, which must outlive it and stay unchanged; the
// closing null is the end mark that exec expects.
std::vector<char*> pointers(std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (auto& item : items) out.push_back(item.data());
  out.push_back(nullptr);
  return out;
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

void ignore_sigpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

Result<ChildProcess> ChildProcess::spawn(const std::string& program,
                                         const std::vector<std::string>& args,
                                         const std::map<std::string, std::string>& env) {
  ignore_sigpipe();
  Pipe in, out;
  if (!in.open() || !out.open()) return fail(io::error_message(errno));

  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, in.read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Own process group; default signal dispositions (SIGPIPE is ignored here and an ignored
  // disposition would otherwise survive exec) and an empty signal mask.
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  // Group 0 makes the child's pid its group id, which terminate_and_wait relies on when it signals
  // -pid_.
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setsigmask(&setup.attr, &empty);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_items{program};
  argv_items.insert(argv_items.end(), args.begin(), args.end());
  std::vector<std::string> env_items = merged_environment(env);
  auto argv = pointers(argv_items);
  auto envp = pointers(env_items);

  pid_t pid = -1;
  int rc =
      posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (rc != 0) return fail(io::error_message(rc));
  // Our end of the child's input never blocks; writes wait in poll() with a deadline instead.
  // The child's end is a separate open file and stays blocking.
  int flags = ::fcntl(in.write.get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(in.write.get(), F_SETFL, flags | O_NONBLOCK);
  return ChildProcess(pid, std::move(in.write), std::move(out.read));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::move(other.stdin_fd_)),
      stdout_fd_(std::move(other.stdout_fd_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    stdin_fd_ = std::move(other.stdin_fd_);
    stdout_fd_ = std::move(other.stdout_fd_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  release();
}

void ChildProcess::release() {
  terminate_and_wait();
  stdin_fd_.reset();
  stdout_fd_.reset();
}

Status ChildProcess::write_all(std::string_view data,
                               std::chrono::steady_clock::time_point deadline) {
  if (!stdin_fd_.ok()) return fail(io::error_message(EBADF));
  while (!data.empty()) {
    ssize_t n = ::write(stdin_fd_.get(), data.data(), data.size());
    if (n >= 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(io::error_message(errno));
    // Rounded up so that a last 0.4 ms counts as 1 ms rather than as a time-out.
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail(kWriteTimedOut);
    pollfd room{stdin_fd_.get(), POLLOUT, 0};
    // The cap keeps the value within int; with 150 s left the loop simply polls again after 60 s.
    int timeout = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000));
    if (::poll(&room, 1, timeout) < 0 && errno != EINTR) return fail(io::error_message(errno));
  }
  return {};
}

UniqueFd ChildProcess::take_stdout() {
  return std::move(stdout_fd_);
}

void ChildProcess::close_stdin() {
  stdin_fd_.reset();
}

void ChildProcess::terminate_and_wait() {
  // With pid_ at -1 the second kill below would signal every process this one may signal.
  if (pid_ <= 0) return;
  // The child leads its own group: the signal reaches whatever a launcher started too.
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the pid may be reused, so it is forgotten and a second call does nothing.
  pid_ = -1;
}

}  // namespace korvel::platform
