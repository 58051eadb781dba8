/*
 * Decides which process owns a named instance and carries later launches to it. claim_instance
 * tries the lock: the winner binds and listens on the socket and gets an InstanceServer, while a
 * loser connects, sends one frame and waits for a byte in reply. After start(), a worker thread
 * takes one connection at a time, checks the peer's user, decodes the frame, acknowledges it and
 * then runs the handler. Ownership rests on the lock and not on the socket file, so that file is
 * created and removed only while the lock is held.
 */
#include "platform/single_instance.hpp"
#include "util/file_io.hpp"
#include "util/unique_fd.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace korvel::platform {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr char kAck = 'k';
// How long a launch waits for a running instance that holds the lock but does not listen yet
// (it is starting or ending).
constexpr auto kClaimDeadline = 10s;
constexpr auto kAckTimeout = 5s;
// A connected peer must deliver its frame within this time.
constexpr int kReadTimeoutMs = 2000;

// Reads errno itself, so call it straight after the system call that failed.
std::string errno_text(std::string_view what) {
  return fmt::format("{}: {}", what, io::error_message(errno));
}

void put_u32(std::string& out, std::uint32_t v) {
  // Low byte first, whatever the host's own byte order: 300 (0x12C) becomes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

bool get_u32(std::string_view& in, std::uint32_t& v) {
  if (in.size() < 4) return false;
  v = 0;
  // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended into the
  // higher bits.
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(in[i])) << (8 * i);
  in.remove_prefix(4);
  return true;
}

bool get_bytes(std::string_view& in, std::string& out) {
  std::uint32_t n = 0;
  // The length is compared with what is left before anything is copied, so a claimed 100 bytes
  // with 10 remaining fails without an allocation.
  if (!get_u32(in, n) || in.size() < n) return false;
  out.assign(in.substr(0, n));
  in.remove_prefix(n);
  return true;
}

Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The test is >= because the terminating NUL needs a byte too: with the 108-byte sun_path of
  // Linux, 107 characters is the longest path.
  if (text.size() >= sizeof(addr.sun_path))
    return fail(fmt::format("socket path too long: {}", text));
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads exactly `size` bytes, each wait bounded by `timeout_ms`.
bool read_exact(int fd, char* out, size_t size, int timeout_ms) {
  while (size > 0) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = ::recv(fd, out, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the peer closed before all `size` bytes came, which counts as a failure.
    if (n <= 0) return false;
    out += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Only the user who runs this instance may hand it a file.
bool peer_is_same_user(int fd) {
  // The kernel supplies these credentials, so they do not depend on anything the peer sends. A
  // failed query counts as a different user.
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

std::optional<LaunchMessage> receive_launch(int fd) {
  char header[4];
  if (!read_exact(fd, header, 4, kReadTimeoutMs)) return std::nullopt;
  std::string_view head(header, 4);
  std::uint32_t size = 0;
  get_u32(head, size);
  // Checked before the buffer is allocated; the 32-bit length alone could ask for almost 4 GiB.
  if (size > kMaxLaunchPayload) return std::nullopt;
  std::string payload(size, '\0');
  if (!read_exact(fd, payload.data(), size, kReadTimeoutMs)) return std::nullopt;
  return decode_launch(payload);
}

// Connects to a listening instance; an empty UniqueFd when nobody listens.
UniqueFd connect_to(const sockaddr_un& addr) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return UniqueFd();
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0)
    return UniqueFd();
  return fd;
}

// Call this only with the instance lock held: it deletes whatever file is at `path`, since bind
// fails on a name that exists.
Result<UniqueFd> listen_on(const fs::path& path, const sockaddr_un& addr) {
  // Whoever held the lock before us is gone; its socket file is stale.
  ::unlink(path.c_str());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return fail(errno_text("socket"));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0)
    return fail(errno_text(fmt::format("bind {}", path.native())));
  ::chmod(path.c_str(), 0600);
  // Connections are refused until this call, which is why the chmod comes before it.
  if (::listen(fd.get(), 16) != 0) return fail(errno_text("listen"));
  return fd;
}

void forward(int fd, const LaunchMessage& launch) {
  if (!write_all(fd, encode_launch(launch))) return;
  char ack = 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(kAckTimeout).count();
  read_exact(fd, &ack, 1, static_cast<int>(ms));
}

}  // namespace

// The payload is built first because its size goes in front. With argv {"a"} and cwd "/" it takes
// 4 + (4 + 1) + (4 + 1) = 14 bytes, and the frame 18.
std::string encode_launch(const LaunchMessage& message) {
  std::string payload;
  put_u32(payload, static_cast<std::uint32_t>(message.argv.size()));
  for (const auto& arg : message.argv) {
    put_u32(payload, static_cast<std::uint32_t>(arg.size()));
    payload += arg;
  }
  put_u32(payload, static_cast<std::uint32_t>(message.cwd.size()));
  payload += message.cwd;
  std::string frame;
  put_u32(frame, static_cast<std::uint32_t>(payload.size()));
  return frame + payload;
}

std::optional<LaunchMessage> decode_launch(std::string_view payload) {
  LaunchMessage message;
  std::uint32_t count = 0;
  if (!get_u32(payload, count)) return std::nullopt;
  // Every argument needs at least its length field.
  if (count > payload.size() / 4) return std::nullopt;
  // The check above keeps this allocation in proportion to the input: 40 bytes after the count
  // allow at most 10 arguments.
  message.argv.resize(count);
  for (auto& arg : message.argv)
    if (!get_bytes(payload, arg)) return std::nullopt;
  // Bytes left over after the working folder make the payload malformed as well.
  if (!get_bytes(payload, message.cwd) || !payload.empty()) return std::nullopt;
  return message;
}

Result<fs::path> instance_dir() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::error_code ec;
    if (fs::is_directory(runtime, ec)) return fs::path(runtime);
  }
  uid_t uid = ::geteuid();
  fs::path dir = fmt::format("/tmp/korvel-{}", uid);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(errno_text(fmt::format("mkdir {}", dir.native())));
  struct stat st {};
  // lstat does not follow a symbolic link at this name, so a link fails the S_ISDIR test below.
  if (::lstat(dir.c_str(), &st) != 0) return fail(errno_text(fmt::format("stat {}", dir.native())));
  // 077 covers all group and other bits: mode 0750 is refused because 0750 & 077 is 050.
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0)
    return fail(fmt::format("{} is not a private folder of this user", dir.native()));
  return dir;
}

// The accepting thread and the pipe that ends its unbounded poll. Both pipe ends stay open until
// the thread has been joined.
struct InstanceServer::Worker {
  UniqueFd wake_read;
  UniqueFd wake_write;
  std::thread thread;
};

InstanceServer::InstanceServer(UniqueFd lock_fd, UniqueFd listen_fd, fs::path socket_path)
    : lock_fd_(std::move(lock_fd)),
      listen_fd_(std::move(listen_fd)),
      socket_path_(std::move(socket_path)) {}

// The order matters. The thread uses the raw listening descriptor, so it is joined before that
// closes. The socket file goes before the lock, or a new owner could bind its own file and have it
// deleted here. The join waits for a running handler, so a handler must not destroy the server.
InstanceServer::~InstanceServer() {
  if (worker_) {
    char byte = 1;
    [[maybe_unused]] auto n = ::write(worker_->wake_write.get(), &byte, 1);
    worker_->thread.join();
  }
  ::unlink(socket_path_.c_str());
  listen_fd_.reset();
  lock_fd_.reset();
}

void InstanceServer::start(Handler handler) {
  if (worker_) return;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  worker_ = std::make_unique<Worker>();
  worker_->wake_read.reset(pipe_fds[0]);
  worker_->wake_write.reset(pipe_fds[1]);
  worker_->thread =
      std::thread([listen_fd = listen_fd_.get(), wake = pipe_fds[0], handler = std::move(handler)] {
        for (;;) {
          pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake, POLLIN, 0}};
          if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
          }
          // Tested before the listening socket, so a shutdown wins over a connection that is ready
          // at the same moment.
          if (fds[1].revents) return;
          UniqueFd peer(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC));
          if (peer.get() < 0) continue;
          if (!peer_is_same_user(peer.get())) continue;
          auto launch = receive_launch(peer.get());
          if (!launch) continue;
          // Acknowledging and closing before the handler runs keeps a slow handler from holding up
          // the sending process.
          write_all(peer.get(), std::string_view(&kAck, 1));
          peer.reset();
          handler(std::move(*launch));
        }
      });
}

Result<std::unique_ptr<InstanceServer>> claim_instance(const fs::path& dir, std::string_view name,
                                                       const LaunchMessage& launch) {
  fs::path lock_path = dir / fmt::format("{}.lock", name);
  fs::path socket_path = dir / fmt::format("{}.sock", name);
  KV_TRY(addr, socket_address(socket_path));
  // The lock file is not removed at shutdown: with a deleted and recreated file, two processes
  // could each lock a different file of the same name.
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return fail(errno_text(fmt::format("open {}", lock_path.native())));

  auto deadline = std::chrono::steady_clock::now() + kClaimDeadline;
  for (;;) {
    // LOCK_NB returns at once when the lock is taken, so each pass can try both roles: owner
    // first, then sender.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      KV_TRY(listener, listen_on(socket_path, addr));
      return std::make_unique<InstanceServer>(std::move(lock), std::move(listener), socket_path);
    }
    if (errno != EWOULDBLOCK && errno != EINTR)
      return fail(errno_text(fmt::format("flock {}", lock_path.native())));
    if (UniqueFd peer = connect_to(addr); peer.get() >= 0) {
      forward(peer.get(), launch);
      return nullptr;
    }
    if (std::chrono::steady_clock::now() > deadline)
      return fail("the running instance does not answer");
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace korvel::platform
