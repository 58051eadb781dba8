// Headless driver of the real command table: one JSON object per input line, one JSON line per
// answer; events are written as they happen.
//   {"cmd": NAME, "args": VALUE}  -> {"ok": RESULT} | {"err": TEXT}
//   {"wait": MS}                   -> {"ok": null} after MS milliseconds
//   {"asset": URL}                 -> {"status": N, "headers": {...}, "body_base64": "..."}
#include <chrono>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "app/basic_app.hpp"
#include "app/command_table.hpp"
#include "app/startup.hpp"
#include "commands/assets.hpp"
#include "util/base64.hpp"

namespace {

using korvel::Json;

class InvokeApp final : public korvel::BasicApp {
 public:
  using BasicApp::BasicApp;
  void emit(std::string_view event, const Json& payload) override {
    Json line = Json::object();
    line["event"] = event;
    line["payload"] = payload;
    write(line);
  }
  void write(const Json& line) { write_text(korvel::dump_compact(line)); }
  void write_text(const std::string& text) {
    std::lock_guard lock(out_mutex_);
    std::cout << text << '\n' << std::flush;
  }

 private:
  std::mutex out_mutex_;
};

// The answer's line: command answers keep the reply's own text, as the page receives it.
std::string answer_line(InvokeApp& app, const Json& request) {
  auto line = [](const Json& value) { return korvel::dump_compact(value); };
  if (!request.is_object()) return line(Json{{"err", "expected a JSON object"}});
  if (auto cmd = request.find("cmd"); cmd != request.end()) {
    if (!cmd->is_string()) return line(Json{{"err", "\"cmd\" must be a string"}});
    Json args = request.contains("args") ? request["args"] : Json::object();
    std::promise<korvel::Result<korvel::Answer>> answered;
    auto result = answered.get_future();
    korvel::dispatch_call(
        app, cmd->get<std::string>(), args,
        [&answered](korvel::Result<korvel::Answer> r) { answered.set_value(std::move(r)); });
    return korvel::reply_envelope(result.get());
  }
  if (auto wait = request.find("wait"); wait != request.end()) {
    if (!wait->is_number()) return line(Json{{"err", "\"wait\" must be a number of milliseconds"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(wait->get<std::int64_t>()));
    return line(Json{{"ok", nullptr}});
  }
  if (auto asset = request.find("asset"); asset != request.end()) {
    if (!asset->is_string()) return line(Json{{"err", "\"asset\" must be a URL string"}});
    korvel::AssetResponse response = korvel::serve_vault_asset(app, asset->get<std::string>());
    Json headers = Json::object();
    for (const auto& [name, value] : response.headers) headers[name] = value;
    return line(Json{{"status", response.status},
                     {"headers", headers},
                     {"body_base64", korvel::base64_encode(response.body)}});
  }
  return line(Json{{"err", "expected one of the keys \"cmd\", \"wait\" or \"asset\""}});
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  InvokeApp app(std::move(args));
  korvel::store_pending_file(app);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (!korvel::json_depth_within(line)) {
      app.write(Json{{"err", korvel::kArgsTooDeep}});
      continue;
    }
    Json request = korvel::parse_json_bounded<Json>(line);
    if (request.is_discarded()) {
      app.write(Json{{"err", "input line is not JSON"}});
      continue;
    }
    app.write_text(answer_line(app, request));
  }
  // Close the open vault (its watcher stops) and let running jobs finish.
  app.state().vault.lock()->reset();
  app.join_runtime();
  return 0;
}
