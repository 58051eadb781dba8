#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: it records each request and answers it with
// what the test's handler returns, optionally slowly.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvel::test {

struct HttpSeen {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

struct HttpAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  // Waits before the response head, and between the head and the body.
  std::chrono::milliseconds delay_head{0};
  std::chrono::milliseconds delay_body{0};
  // Bytes of "x" sent after `body`, for replies too large to hold in the test.
  std::size_t filler_bytes = 0;
  // Without a Content-Length header the body ends when the connection closes.
  bool declare_length = true;
};

class LoopbackHttp {
 public:
  using Handler = std::function<HttpAnswer(const HttpSeen&)>;
  explicit LoopbackHttp(Handler handler);
  ~LoopbackHttp();
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  // "http://127.0.0.1:PORT"
  std::string base() const;
  std::vector<HttpSeen> seen();
  // The body bytes the server got onto the wire for its answer number `index` (from 0), once
  // that answer has ended (sent whole or cut off by the client); nullopt after `timeout`.
  std::optional<std::size_t> body_bytes_sent(
      std::size_t index, std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  void serve();
  void answer(int client);
  // Sleeps up to `delay`; false when the server is stopping.
  bool pause(std::chrono::milliseconds delay);

  Handler handler_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::vector<HttpSeen> seen_;
  std::vector<std::size_t> body_bytes_sent_;
  std::thread thread_;
};

}  // namespace korvel::test
