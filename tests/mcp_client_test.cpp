// McpClient against real server processes: the published filesystem server and a scripted peer.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "mcp/client.hpp"
#include "support/peers.hpp"
#include "support/test_app.hpp"

namespace korvel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Starts the scripted peer under Node; `scenario` picks its behaviour. "configured" is the name
// the client falls back to when the server gives no usable one.
Result<McpClient> script(const std::string& scenario,
                         const std::map<std::string, std::string>& env = {}) {
  return McpClient::connect("node", {test::peer_script("script-server.mjs"), scenario}, env,
                            "configured");
}

// A process that has ended but was not yet waited for keeps its /proc entry with state Z, so both
// cases count as ended. Text that cannot be parsed counts as still running.
bool is_zombie_or_gone(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The program name stands in parentheses and may itself contain one, so the last is used. In "42
  // (node) Z" it is at index 8 and the state letter at index 10.
  auto paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z';
}

// Exited with every file closed: a leader shows "Z" while its other threads may still hold the
// shared descriptor table, so the leader must also be the last thread.
bool exited_and_closed(int pid) {
  if (!is_zombie_or_gone(pid)) return false;
  std::error_code ec;
  int threads = 0;
  // Uses the error_code forms because the process may vanish during the walk. That ends the loop
  // without an exception and leaves a low count, which rightly reads as exited.
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end;
       !ec && it != end; it.increment(ec))
    ++threads;
  return threads <= 1;
}

// Polls for about 2 s, 100 times 20 ms, since a process needs a moment to end after its client
// lets go.
bool process_gone(int pid) {
  for (int i = 0; i < 100; ++i) {
    // Signal 0 delivers nothing and only asks whether the process exists. ESRCH is the one error
    // that means it does not; a zombie still answers, hence the second check.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    if (is_zombie_or_gone(pid)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(McpClient, FilesystemServerHandshakeToolsAndToolErrors) {
  test::TempDir dir;
  test::write_file(dir / "a.md", "hello");
  auto client = McpClient::connect("node", {test::filesystem_server(), dir.path().string()}, {},
                                   "configured");
  ASSERT_TRUE(client) << client.error();
  EXPECT_EQ(client->server_name(), "secure-filesystem-server");
  auto tools = client->list_tools();
  ASSERT_TRUE(tools) << tools.error();
  bool has_read = false;
  // One entry must have both the name and a description; the two may not come from different
  // tools.
  for (const auto& t : *tools) has_read |= t.name == "read_text_file" && !t.description.empty();
  EXPECT_TRUE(has_read);

  auto text = client->call_tool("read_text_file", {{"path", (dir / "a.md").string()}}, 30s);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "hello");

  // This path lies outside the folder given to the server. The refusal arrives as a tool result
  // marked isError, which the client turns into an error holding the whole result as JSON.
  auto refused = client->call_tool("read_text_file", {{"path", "/etc/hostname"}}, 30s);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("工具 read_text_file 返回错误：{\"content\":["))
      << refused.error();
  EXPECT_NE(refused.error().find("\"isError\":true"), std::string::npos) << refused.error();
  // Taken before the shutdown, so the check does not depend on what the client reports afterwards.
  int pid = client->server_pid();
  client->shutdown();
  EXPECT_TRUE(process_gone(pid));
  client->shutdown();  // a second shutdown is harmless
}

TEST(McpClient, WireFormatIsCompactSortedLines) {
  test::TempDir dir;
  auto log = dir / "log.jsonl";
  auto client = script("plain", {{"SCRIPT_LOG", log.string()}});
  ASSERT_TRUE(client) << client.error();
  // The arguments are given as b, a and must be sent as a, b. The accented letter stays raw, not
  // escaped.
  auto answer = client->call_tool("echo", {{"b", 1}, {"a", "é"}}, 10s);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, R"({"a":"é","b":1})");
  client->shutdown();
  // Fixes the handshake order and the numbering: initialize has id 1, the notification has no id
  // and uses none up, and the call has id 2.
  EXPECT_EQ(
      test::read_file(log),
      R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"korvel","version":"0.1.0"},"protocolVersion":"2024-11-05"}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})"
      "\n"
      R"({"id":2,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"a":"é","b":1},"name":"echo"}})"
      "\n");
}

TEST(McpClient, ServerName) {
  // With no server name, or one that is not a string, the configured name is used. The last two
  // peers must still get through the handshake with their own names.
  const std::pair<const char*, const char*> cases[] = {{"plain", "script"},
                                                       {"no-server-info", "configured"},
                                                       {"numeric-name", "configured"},
                                                       {"noisy", "noisy"},
                                                       {"wide-spaces", "wide"}};
  for (auto [scenario, name] : cases) {
    auto client = script(scenario);
    ASSERT_TRUE(client) << scenario << ": " << client.error();
    EXPECT_EQ(client->server_name(), name) << scenario;
  }
}

TEST(McpClient, ToolListKeepsNamedEntries) {
  auto client = script("noisy");
  ASSERT_TRUE(client) << client.error();
  auto tools = client->list_tools();
  ASSERT_TRUE(tools) << tools.error();
  // Entries without a usable description are kept with an empty one, as the second and third show.
  ASSERT_EQ(tools->size(), 4u);
  EXPECT_EQ((*tools)[0].name, "echo");
  EXPECT_EQ((*tools)[0].description, "Echo");
  EXPECT_EQ((*tools)[1].description, "");
  EXPECT_EQ((*tools)[2].name, "numeric");
  EXPECT_EQ((*tools)[2].description, "");
  EXPECT_EQ((*tools)[3].description, "again");
  // Name comes before description here, unlike the alphabetical key order of the messages on the
  // wire.
  EXPECT_EQ(to_json((*tools)[0]).dump(), R"({"name":"echo","description":"Echo"})");
}

TEST(McpClient, ToolResults) {
  auto client = script("plain");
  ASSERT_TRUE(client) << client.error();
  // Having no text to return is a success with an empty string, as the next three tools show; only
  // a result marked as an error fails.
  EXPECT_EQ(client->call_tool("mixed", Json::object(), 10s).value(), "ab");
  EXPECT_EQ(client->call_tool("empty", Json::object(), 10s).value(), "");
  EXPECT_EQ(client->call_tool("number", Json::object(), 10s).value(), "");
  EXPECT_EQ(client->call_tool("other", Json::object(), 10s).value(), "");
  auto failed = client->call_tool("fail", Json::object(), 10s);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            R"(工具 fail 返回错误：{"content":[{"text":"bad","type":"text"}],"isError":true})");
}

TEST(McpClient, ReplyErrors) {
  // The id must match exactly in type and value. An error member counts even when it is null, and
  // its JSON goes into the message unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"id-float", "MCP 响应 id 不匹配"},
      {"id-string", "MCP 响应 id 不匹配"},
      {"id-negative", "MCP 响应 id 不匹配"},
      {"error-null", "MCP 错误：null"},
      {"error-object", R"(MCP 错误：{"code":-32601,"message":"nope"})"},
      {"bad-tools", "tools/list 返回格式异常"},
  };
  for (auto [scenario, error] : cases) {
    auto client = script(scenario);
    // Connecting must work in each scenario, so the fault belongs to the later tools/list reply
    // and not to the handshake.
    ASSERT_TRUE(client) << scenario << ": " << client.error();
    auto tools = client->list_tools();
    ASSERT_FALSE(tools) << scenario;
    EXPECT_EQ(tools.error(), error) << scenario;
  }
}

TEST(McpClient, TimeOutsAndEndedReader) {
  auto silent = script("no-result");
  ASSERT_TRUE(silent) << silent.error();
  auto start = std::chrono::steady_clock::now();
  auto timed_out = silent->request("tools/list", nlohmann::json::object(), 300ms);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(), "MCP 服务响应超时（tools/list）");
  // The lower bound shows that the request really waited for its limit and did not fail early with
  // the same text.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);

  // A line that is not UTF-8 ends the reader: this and every later request fail at once.
  auto broken = script("bad-utf8");
  ASSERT_TRUE(broken) << broken.error();
  start = std::chrono::steady_clock::now();
  // The two requests allow 20 s each but must both be over within 10 s. That tells an ended reader
  // apart from a real time-out, as the message is the same.
  auto first = broken->request("tools/list", nlohmann::json::object(), 20s);
  auto second = broken->request("tools/call", nlohmann::json::object(), 20s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "MCP 服务响应超时（tools/list）");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "MCP 服务响应超时（tools/call）");
}

TEST(McpClient, ConnectFailures) {
  // The program does not exist, so connect itself must report it, with the program's name in the
  // text.
  auto missing = McpClient::connect("korvel-no-such-program", {}, {}, "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "无法启动 MCP 服务：korvel-no-such-program");
  // An error reply to initialize makes connect fail and passes on the server's error object.
  auto refused = script("init-error");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), R"(MCP 错误：{"code":-1,"message":"no"})");
}

TEST(McpClient, WritingToAnExitedServerIsAnError) {
  auto client = script("exit-after-init");
  ASSERT_TRUE(client) << client.error();
  int pid = client->server_pid();
  // Waits up to 10 s. While any thread of the peer still has the reading end open, a write could
  // succeed and the test would see a different error.
  for (int i = 0; i < 500 && !exited_and_closed(pid); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(exited_and_closed(pid));
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process, so the
  // client has to turn it into an ordinary error.
  auto answer = client->list_tools();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "写入 MCP 服务失败（进程可能已退出）");
  client->shutdown();
}

TEST(McpClient, ShutdownEndsWhatALauncherStarted) {
  test::TempDir dir;
  auto pidfile = dir / "pid";
  // The trailing "; true" keeps the shell running as the parent; with node as the last command a
  // shell may replace itself with it, and there would be no launcher to test.
  std::string command =
      "node '" + test::peer_script("sync-server.mjs") + "' '" + dir.path().string() + "'; true";
  auto client =
      McpClient::connect("sh", {"-c", command}, {{"SYNC_PIDFILE", pidfile.string()}}, "launched");
  ASSERT_TRUE(client) << client.error();
  EXPECT_EQ(client->server_name(), "korvel-sync-peer");
  // The server wrote this file itself, and the finished handshake shows that it is running.
  int server = std::stoi(test::read_file(pidfile));
  EXPECT_NE(server, client->server_pid());
  // The client started only the shell, so ending that one process would leave the server behind.
  client->shutdown();
  EXPECT_TRUE(process_gone(server));
}

TEST(McpClient, EnvironmentIsLaidOverOurs) {
  setenv("KORVEL_TEST_INHERITED", "yes", 1);
  test::TempDir dir;
  auto out = dir / "env";
  // The values go to a file because standard output carries the protocol. The exec then puts the
  // server in the shell's place.
  std::string command =
      "printf '%s|%s|%s' \"$KORVEL_TEST_INHERITED\" \"$KORVEL_TEST_SET\" \"$HOME\" > '" +
      out.string() + "'; exec node '" + test::peer_script("script-server.mjs") + "' plain";
  // The three values show the three cases: inherited, added, and replaced by the given map.
  auto client = McpClient::connect("sh", {"-c", command},
                                   {{"KORVEL_TEST_SET", "set"}, {"HOME", "/replaced"}}, "env");
  ASSERT_TRUE(client) << client.error();
  client->shutdown();
  EXPECT_EQ(test::read_file(out), "yes|set|/replaced");
  // The variable belongs to the whole test process, so later tests would pass it on to their
  // peers.
  unsetenv("KORVEL_TEST_INHERITED");
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

TEST(McpClient, RepliesNestedTooDeepAreNotReplies) {
  // Each peer answers with a value 200,000 levels deep: it is passed over like any line that is
  // not a reply, and the request ends by its time-out.
  for (const char* scenario : {"deep-error", "deep-is-error"}) {
    auto client = script(scenario);
    ASSERT_TRUE(client) << scenario << ": " << client.error();
    auto answer = client->call_tool("echo", nlohmann::json::object(), 1s);
    ASSERT_FALSE(answer) << scenario;
    EXPECT_EQ(answer.error(), "MCP 服务响应超时（tools/call）") << scenario;
  }
  // Here a normal answer follows the deep one, so the reader must survive the first line and still
  // deliver the second.
  auto client = script("deep-then-plain");
  ASSERT_TRUE(client) << client.error();
  auto answer = client->call_tool("echo", nlohmann::json::object(), 20s);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "plain");
}

TEST(McpClient, WritingToAPeerThatStoppedReadingTimesOutAndEndsIt) {
  auto client = script("stop-reading");
  ASSERT_TRUE(client) << client.error();
  // Kept now because the client reports -1 once it has ended the peer.
  int pid = client->server_pid();
  // The first request makes the peer stop reading; the second is larger than a pipe holds.
  (void)client->call_tool("echo", nlohmann::json::object(), 300ms);
  std::this_thread::sleep_for(200ms);
  auto start = std::chrono::steady_clock::now();
  // 1 << 20 is 1,048,576 bytes, far above the usual 64 KiB of a Linux pipe, so the write blocks.
  // The 1 s limit must therefore cover sending as well as waiting for the reply.
  auto answer = client->call_tool("upload", {{"content", std::string(1 << 20, 'x')}}, 1s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "MCP 服务响应超时（tools/call）");
  // Part of the message may already be in the pipe and the next one would run into it, so the
  // connection cannot go on and the peer is ended.
  EXPECT_EQ(client->server_pid(), -1);
  for (int i = 0; i < 500 && !exited_and_closed(pid); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(exited_and_closed(pid));
  // Later calls must return an error instead of blocking; the exact text is left open.
  auto later = client->call_tool("echo", nlohmann::json::object(), 1s);
  ASSERT_FALSE(later);
}

}  // namespace
}  // namespace korvel
