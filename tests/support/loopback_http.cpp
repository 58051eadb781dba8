/*
 * Answers HTTP requests one connection at a time on a thread that the constructor starts. serve
 * polls for a client, and answer reads the request, calls the handler and writes the reply before
 * the connection is closed. mutex_ guards the recorded requests, the body counts and the stopping
 * flag, while stopping_cv_ signals both a finished answer and shutdown. The destructor sets the
 * flag and closes the pipe's write end, which ends the waits in pause and poll.
 */
#include "support/loopback_http.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace korvel::test {

namespace {

// send may take part of the data, so the loop goes on with the rest. `sent` grows with each part
// and stays right when a later part fails. MSG_NOSIGNAL turns a closed connection into an error
// instead of a SIGPIPE that would end the test process.
bool send_all(int fd, std::string_view data, std::size_t* sent = nullptr) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
    if (sent) *sent += static_cast<std::size_t>(n);
  }
  return true;
}

// The body, then the filler in slices; the count of bytes sent whatever happens.
std::size_t send_body(int fd, const HttpAnswer& reply) {
  std::size_t sent = 0;
  if (!send_all(fd, reply.body, &sent)) return sent;
  // One slice serves for the whole filler: 150000 bytes go out as 65536, 65536 and 18928.
  const std::string slice(64 * 1024, 'x');
  for (std::size_t left = reply.filler_bytes; left > 0;) {
    std::size_t n = std::min(left, slice.size());
    if (!send_all(fd, std::string_view(slice).substr(0, n), &sent)) return sent;
    left -= n;
  }
  return sent;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Reads one request (head and Content-Length body) from `fd`.
bool read_request(int fd, HttpSeen& seen) {
  std::string data;
  char buffer[4096];
  std::size_t head_end = std::string::npos;
  while (head_end == std::string::npos) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
    // Searching the whole of `data` finds a blank line that was split between two recv calls.
    head_end = data.find("\r\n\r\n");
  }
  std::string head = data.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  std::string request_line = head.substr(0, line_end);
  // The target lies between the first and the last space: "GET /a HTTP/1.1" has them at 3 and 6,
  // which gives the two characters from position 4.
  auto sp1 = request_line.find(' '), sp2 = request_line.rfind(' ');
  seen.method = request_line.substr(0, sp1);
  seen.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    if (auto colon = line.find(':'); colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      // With no character but spaces, find_first_not_of gives npos and the erase leaves an empty
      // value.
      value.erase(0, value.find_first_not_of(' '));
      seen.headers[lower(line.substr(0, colon))] = value;
    }
    pos = end + 2;
  }
  std::size_t length = 0;
  if (auto it = seen.headers.find("content-length"); it != seen.headers.end())
    length = std::stoul(it->second);
  // The last recv may have brought part of the body along with the head; the loop below fetches
  // what is still lacking.
  seen.body = data.substr(head_end + 4);
  while (seen.body.size() < length) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    seen.body.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

LoopbackHttp::LoopbackHttp(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below.
  address.sin_port = 0;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
      ::listen(listen_fd_, 16) || ::pipe2(stop_pipe_, O_CLOEXEC))
    throw std::runtime_error("loopback server could not start");
  socklen_t size = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  // Started last, because serve uses the socket and the pipe at once.
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttp::~LoopbackHttp() {
  {
    // Setting the flag under the mutex keeps pause from missing the wake-up between its check and
    // its sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  ::close(stop_pipe_[1]);
  // serve still polls the other two descriptors, so they are closed after the thread has ended.
  thread_.join();
  ::close(stop_pipe_[0]);
  ::close(listen_fd_);
}

std::string LoopbackHttp::base() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<HttpSeen> LoopbackHttp::seen() {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::optional<std::size_t> LoopbackHttp::body_bytes_sent(std::size_t index,
                                                         std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!stopping_cv_.wait_for(lock, timeout, [&] { return body_bytes_sent_.size() > index; }))
    return std::nullopt;
  return body_bytes_sent_[index];
}

bool LoopbackHttp::pause(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  // Finished answers wake this condition too; the predicate then sends the wait back to sleep for
  // the remaining time.
  return !stopping_cv_.wait_for(lock, delay, [this] { return stopping_; });
}

void LoopbackHttp::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // The closed write end shows up as POLLHUP, which poll reports without being asked, so this
    // tests for any event.
    if (fds[1].revents) return;
    int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    answer(client);
    ::close(client);
  }
}

void LoopbackHttp::answer(int client) {
  HttpSeen seen;
  if (!read_request(client, seen)) return;
  {
    std::lock_guard lock(mutex_);
    seen_.push_back(seen);
  }
  // Called without the mutex, so a handler may itself call seen(), which already includes this
  // request.
  HttpAnswer reply = handler_(seen);
  std::size_t sent = 0;
  if (pause(reply.delay_head)) {
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) +
                       " Status\r\nContent-Type: " + reply.content_type + "\r\n";
    if (reply.declare_length)
      head += "Content-Length: " + std::to_string(reply.body.size() + reply.filler_bytes) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (send_all(client, head) && pause(reply.delay_body)) sent = send_body(client, reply);
  }
  {
    std::lock_guard lock(mutex_);
    // Recorded even when nothing was sent, so the indexes here stay in step with those of seen_.
    body_bytes_sent_.push_back(sent);
  }
  stopping_cv_.notify_all();
}

}  // namespace korvel::test
