#pragma once
// A child process with piped standard input and output, started directly (no shell) in a process
// group of its own so that everything it starts can be ended with it.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"
#include "util/unique_fd.hpp"

namespace korvel::platform {

// Makes a write to a pipe whose reader is gone fail with EPIPE instead of ending the program.
// Idempotent; called before any child is started.
void ignore_sigpipe();

class ChildProcess {
 public:
  // Starts `program` (looked up on PATH when it has no "/") with `args`; the environment is this
  // process's own with `env` laid over it. Standard error goes to the null device. The error is
  // the operating system's reason.
  static Result<ChildProcess> spawn(const std::string& program,
                                    const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& env);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Ends the process group and reaps the child if that has not happened yet.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // Writes all of `data` to the child's standard input, waiting for room until `deadline` at
  // most: a child that stops reading cannot hold the caller. The error on time-out is
  // kWriteTimedOut; the child is left running for the caller to end.
  Status write_all(std::string_view data, std::chrono::steady_clock::time_point deadline);
  static constexpr const char* kWriteTimedOut = "timed out";
  // Hands over the read end of the child's standard output; the caller then owns it.
  UniqueFd take_stdout();
  void close_stdin();
  // Kills the whole process group and waits for the child itself to end.
  void terminate_and_wait();

 private:
  ChildProcess(pid_t pid, UniqueFd stdin_fd, UniqueFd stdout_fd)
      : pid_(pid), stdin_fd_(std::move(stdin_fd)), stdout_fd_(std::move(stdout_fd)) {}
  void release();

  pid_t pid_ = -1;
  UniqueFd stdin_fd_;
  UniqueFd stdout_fd_;
};

}  // namespace korvel::platform
