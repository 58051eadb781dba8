#pragma once
// A client of one MCP server for the length of one operation: the server runs as a child process
// and speaks JSON-RPC 2.0 over its standard input and output, one compact object per line.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace korvel {

struct McpToolInfo {
  std::string name;
  std::string description;
};

Json to_json(const McpToolInfo& tool);

class McpClient {
 public:
  // Starts the server and performs the handshake.
  static Result<McpClient> connect(const std::string& command, const std::vector<std::string>& args,
                                   const std::map<std::string, std::string>& env,
                                   const std::string& name);

  McpClient(McpClient&&) noexcept;
  McpClient& operator=(McpClient&&) noexcept;
  // Shuts the connection down if that has not happened yet.
  ~McpClient();

  // Sends one request and waits up to `timeout` for its reply's "result".
  Result<nlohmann::json> request(std::string_view method, nlohmann::json params,
                                 std::chrono::milliseconds timeout);
  Result<std::vector<McpToolInfo>> list_tools();
  // The concatenated text content of the tool's answer.
  Result<std::string> call_tool(std::string_view name, nlohmann::json arguments,
                                std::chrono::milliseconds timeout);
  // Ends the server (its whole process group) and the reader thread. Never fails.
  void shutdown();

  const std::string& server_name() const { return server_name_; }
  // The operating-system id of the server process, or -1 after shutdown.
  int server_pid() const;

 private:
  struct Connection;
  McpClient(std::unique_ptr<Connection> connection, std::string name);
  Status write_line(const nlohmann::json& message, std::chrono::steady_clock::time_point deadline);

  std::unique_ptr<Connection> connection_;
  std::string server_name_;
  std::uint64_t next_id_ = 1;
};

}  // namespace korvel
