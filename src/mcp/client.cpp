/*
 * Starts an MCP server, performs the handshake and exchanges JSON lines with it, one request at a
 * time. connect() gives the child's output to a reader thread, which cuts it into lines and sends
 * the replies through a channel; request() writes to the child's input and waits at the channel's
 * other end. Closing a pipe tells the thread to end. Replies are checked against a rising id, so
 * one left over from a request that timed out is not taken for a newer answer. After shutdown()
 * the object remains valid, but its requests fail at once.
 */
#include "mcp/client.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>

#include "platform/process.hpp"
#include "util/channel.hpp"
#include "util/text.hpp"
#include "util/trim.hpp"
#include "util/unique_fd.hpp"

namespace korvel {

namespace {

constexpr std::chrono::seconds kHandshakeTimeout{30};
constexpr std::chrono::seconds kListTimeout{30};
constexpr std::size_t kReadBuffer = 8 * 1024;

// Without an indent the dump holds no raw line feed, as those inside strings are escaped, so a
// message stays on one line. Invalid UTF-8 becomes U+FFFD instead of raising an exception.
std::string compact(const FreeJson& value) {
  return value.dump(-1, ' ', false, FreeJson::error_handler_t::replace);
}

// A reply is an object with an "id" and a "result" or an "error"; notifications, requests from
// the server and log lines are not.
std::optional<FreeJson> parse_reply(std::string_view line) {
  line = trim_ws(line);
  if (line.empty()) return std::nullopt;
  FreeJson value = parse_json_bounded<FreeJson>(line);
  if (value.is_discarded() || !value.is_object() || !value.contains("id")) return std::nullopt;
  // A server request such as {"id":7,"method":"ping"} passes the id test and is dropped here.
  if (!value.contains("result") && !value.contains("error")) return std::nullopt;
  return value;
}

// Hands the server's replies to the channel until its output ends, a line is not UTF-8, or the
// stop pipe is closed.
void reader_loop(UniqueFd out_fd, UniqueFd stop_fd, Sender<FreeJson> sender) {
  std::string pending;
  char buffer[kReadBuffer];
  // Returns false when the thread must end.
  auto take_line = [&](std::string_view line) {
    if (!is_valid_utf8(line)) return false;
    if (auto reply = parse_reply(line)) sender.send(std::move(*reply));
    return true;
  };
  bool running = true;
  while (running) {
    pollfd fds[2] = {{out_fd.get(), POLLIN, 0}, {stop_fd.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Nothing is written to the stop pipe: closing its write end raises POLLHUP, which poll
    // reports unasked. It is tested before the output, so a server that keeps writing cannot hold
    // up the stop.
    if (fds[1].revents) break;
    ssize_t n = ::read(out_fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Output that ends without a line feed still counts as a last line.
      if (!pending.empty()) take_line(pending);
      break;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    // With "a\nbc" pending, "a\n" is handed over, start becomes 2, and the erase below leaves "bc"
    // to be completed by the next read.
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      if (!take_line(std::string_view(pending).substr(start, nl + 1 - start))) {
        running = false;
        break;
      }
    }
    pending.erase(0, start);
  }
  out_fd.reset();
  stop_fd.reset();
}

}  // namespace

struct McpClient::Connection {
  platform::ChildProcess child;
  std::optional<Receiver<FreeJson>> receiver;
  UniqueFd stop_fd;  // write end; closing it stops the reader
  std::thread reader;

  explicit Connection(platform::ChildProcess process) : child(std::move(process)) {}
  ~Connection() { stop(); }

  // The order matters: the child is ended first, then closing the stop pipe wakes the reader from
  // its endless poll, and only then can the join return. It runs again from the destructor after
  // shutdown(), hence the joinable() test; a thread still joinable when destroyed would terminate
  // the program.
  void stop() {
    // A last line feed if there is room for it now; a peer that stopped reading gets none.
    (void)child.write_all("\n", std::chrono::steady_clock::now());
    child.terminate_and_wait();
    child.close_stdin();
    stop_fd.reset();
    if (reader.joinable()) reader.join();
    receiver.reset();
  }
};

Json to_json(const McpToolInfo& tool) {
  Json out = Json::object();
  out["name"] = tool.name;
  out["description"] = tool.description;
  return out;
}

McpClient::McpClient(std::unique_ptr<Connection> connection, std::string name)
    : connection_(std::move(connection)), server_name_(std::move(name)) {}
// Defined here because Connection is complete only in this file. The moved-from client holds no
// connection, so its shutdown() does nothing and its server_pid() is -1.
McpClient::McpClient(McpClient&&) noexcept = default;
McpClient& McpClient::operator=(McpClient&& other) noexcept {
  // Without this test, assigning a client to itself would shut down the connection it is meant to
  // keep.
  if (this != &other) {
    shutdown();
    connection_ = std::move(other.connection_);
    server_name_ = std::move(other.server_name_);
    // The id counter goes with the connection, so ids already used on it are not given out again.
    next_id_ = other.next_id_;
  }
  return *this;
}
McpClient::~McpClient() {
  shutdown();
}

int McpClient::server_pid() const {
  return connection_ ? connection_->child.pid() : -1;
}

Result<McpClient> McpClient::connect(const std::string& command,
                                     const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env,
                                     const std::string& name) {
  auto child = platform::ChildProcess::spawn(command, args, env);
  if (!child) return fail(fmt::format("无法启动 MCP 服务：{}", command));
  UniqueFd out_fd = child->take_stdout();
  if (!out_fd.ok()) return fail("MCP 服务无标准输出");
  auto connection = std::make_unique<Connection>(std::move(*child));

  int stop[2];
  if (::pipe2(stop, O_CLOEXEC) != 0) {
    // Closed by hand because locals die in reverse order: the connection's destructor would
    // otherwise wait for the child while its output pipe was still held open here.
    out_fd.reset();
    return fail(fmt::format("无法启动 MCP 服务：{}", command));
  }
  UniqueFd stop_read(stop[0]);
  connection->stop_fd.reset(stop[1]);
  auto [sender, receiver] = make_channel<FreeJson>();
  connection->receiver.emplace(std::move(receiver));
  try {
    // A thread that cannot start closes both ends it was handed.
    connection->reader =
        std::thread(reader_loop, std::move(out_fd), std::move(stop_read), std::move(sender));
  } catch (const std::system_error&) {
    // Returning destroys the connection, whose stop() ends the child; the reader was never
    // assigned, so there is nothing to join.
    return fail(fmt::format("无法启动 MCP 服务：{}", command));
  }

  McpClient client(std::move(connection), name);
  FreeJson init = {{"capabilities", FreeJson::object()},
                   {"clientInfo", {{"name", "korvel"}, {"version", "0.1.0"}}},
                   {"protocolVersion", "2024-11-05"}};
  auto result = client.request("initialize", std::move(init), kHandshakeTimeout);
  if (!result) {
    client.shutdown();
    return fail(std::move(result.error()));
  }
  // The name passed in stays unless the server reports a string of its own; an answer of another
  // shape does not fail the handshake.
  if (result->is_object()) {
    auto info = result->find("serverInfo");
    if (info != result->end() && info->is_object()) {
      auto server = info->find("name");
      if (server != info->end() && server->is_string()) client.server_name_ = *server;
    }
  }
  FreeJson initialized = {
      {"jsonrpc", "2.0"}, {"method", "notifications/initialized"}, {"params", FreeJson::object()}};
  // A notification carries no id and gets no reply, so it goes through write_line() and not
  // request(). It has 30 s of its own, on top of those allowed for "initialize".
  if (!client.write_line(initialized, std::chrono::steady_clock::now() + kHandshakeTimeout)) {
    client.shutdown();
    return fail("写入 MCP 服务失败");
  }
  return client;
}

Status McpClient::write_line(const FreeJson& message,
                             std::chrono::steady_clock::time_point deadline) {
  if (!connection_) return fail("closed");
  return connection_->child.write_all(compact(message) + "\n", deadline);
}

Result<FreeJson> McpClient::request(std::string_view method, FreeJson params,
                                    std::chrono::milliseconds timeout) {
  // Used up even when the request fails: a late reply to id 3 can then never pass for the answer
  // to id 4.
  std::uint64_t id = next_id_++;
  // The request's time-out covers writing it as well as waiting for the answer.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (!connection_) return fail(fmt::format("MCP 服务响应超时（{}）", method));
  // The reference is valid only as long as the connection: nothing may use it after the shutdown()
  // below.
  Receiver<FreeJson>& receiver = *connection_->receiver;
  bool closed = false;
  // Empties the channel of replies that came in after an earlier request had given up.
  while (receiver.try_recv(closed)) {
  }
  FreeJson message = {
      {"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
  if (auto written = write_line(message, deadline); !written) {
    if (written.error() != platform::ChildProcess::kWriteTimedOut)
      return fail("写入 MCP 服务失败（进程可能已退出）");
    // A peer that stopped reading is ended rather than left holding a half-written line.
    shutdown();
    return fail(fmt::format("MCP 服务响应超时（{}）", method));
  }

  // Rounded up: the wait never ends before the deadline.
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // A deadline that passed during the write leaves a negative remainder, which is raised to 0.
  auto reply = receiver.recv_for(std::max(left, std::chrono::milliseconds(0)), closed);
  if (!reply) return fail(fmt::format("MCP 服务响应超时（{}）", method));
  const FreeJson& reply_id = (*reply)["id"];
  // The id must come back as the unsigned number that was sent; the string "4" does not match 4.
  if (!reply_id.is_number_unsigned() || reply_id.get<std::uint64_t>() != id)
    return fail("MCP 响应 id 不匹配");
  if (auto error = reply->find("error"); error != reply->end())
    return fail(fmt::format("MCP 错误：{}", compact(*error)));
  auto result = reply->find("result");
  return result == reply->end() ? FreeJson(nullptr) : std::move(*result);
}

Result<std::vector<McpToolInfo>> McpClient::list_tools() {
  KV_TRY(result, request("tools/list", FreeJson::object(), kListTimeout));
  if (!result.is_object() || !result.contains("tools") || !result["tools"].is_array())
    return fail("tools/list 返回格式异常");
  std::vector<McpToolInfo> tools;
  // Entries that are not objects or lack a string name are left out without failing the list; a
  // missing description becomes an empty string.
  for (const auto& tool : result["tools"]) {
    if (!tool.is_object()) continue;
    auto name = tool.find("name");
    if (name == tool.end() || !name->is_string()) continue;
    auto description = tool.find("description");
    tools.push_back({name->get<std::string>(), description != tool.end() && description->is_string()
                                                   ? description->get<std::string>()
                                                   : std::string()});
  }
  return tools;
}

Result<std::string> McpClient::call_tool(std::string_view name, FreeJson arguments,
                                         std::chrono::milliseconds timeout) {
  FreeJson params = {{"arguments", std::move(arguments)}, {"name", name}};
  KV_TRY(result, request("tools/call", std::move(params), timeout));
  if (!result.is_object()) return std::string();
  // Only a boolean true marks a failure. The tool reports it inside a normal result, so request()
  // has already succeeded by now.
  if (auto flag = result.find("isError");
      flag != result.end() && flag->is_boolean() && flag->get<bool>())
    return fail(fmt::format("工具 {} 返回错误：{}", name, compact(result)));
  auto content = result.find("content");
  return content == result.end() ? std::string() : join_text_blocks(*content);
}

void McpClient::shutdown() {
  if (!connection_) return;
  // Safe to repeat: the pointer is cleared afterwards, and later calls return at the test above.
  connection_->stop();
  connection_.reset();
}

}  // namespace korvel
