#pragma once
// One running instance per user: the first launch holds a lock and listens on a Unix-domain
// socket; a later launch hands its argument list and working folder to it and ends.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"
#include "util/unique_fd.hpp"

namespace korvel::platform {

// What a second launch hands over: its argument list (program path first, raw bytes) and its
// working folder.
struct LaunchMessage {
  std::vector<std::string> argv;
  std::string cwd;
  bool operator==(const LaunchMessage&) const = default;
};

// Frame: a 32-bit little-endian payload length, then the payload: the argument count, each
// argument and finally the working folder, every one as a 32-bit length and its bytes.
std::string encode_launch(const LaunchMessage& message);
// Decodes a payload (the frame without its length prefix); nullopt when it is malformed.
std::optional<LaunchMessage> decode_launch(std::string_view payload);
inline constexpr std::uint32_t kMaxLaunchPayload = 16u << 20;

// The folder of the lock and the socket: $XDG_RUNTIME_DIR, else a 0700 folder of our own under
// /tmp (refused when it belongs to someone else or others can enter it).
Result<std::filesystem::path> instance_dir();

// The running instance's end of the channel. Launches from other users are refused.
class InstanceServer {
 public:
  using Handler = std::function<void(LaunchMessage)>;

  InstanceServer(UniqueFd lock_fd, UniqueFd listen_fd, std::filesystem::path socket_path);
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;
  // Stops accepting, removes the socket and releases the lock.
  ~InstanceServer();

  // Starts accepting on a thread of its own; `handler` runs on that thread, once per launch.
  void start(Handler handler);
  const std::filesystem::path& socket_path() const { return socket_path_; }

 private:
  struct Worker;
  UniqueFd lock_fd_;
  UniqueFd listen_fd_;
  std::filesystem::path socket_path_;
  std::unique_ptr<Worker> worker_;
};

// Claims the instance named `name` in `dir`. The first claimant gets a listening server; a
// later one sends `launch` to the running instance and gets nullptr.
Result<std::unique_ptr<InstanceServer>> claim_instance(const std::filesystem::path& dir,
                                                       std::string_view name,
                                                       const LaunchMessage& launch);

}  // namespace korvel::platform
