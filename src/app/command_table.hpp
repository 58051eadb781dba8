#pragma once
// The command table: every page call arrives here by name with a JSON argument object.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "util/answer.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace korvel {

// Pulls arguments out of a call's JSON value by key, with the table's exact error texts.
class Args {
 public:
  Args(std::string_view command, const Json& value) : command_(command), value_(value) {}

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> opt_text(std::string_view key) const;
  // A null or absent value is false.
  Result<bool> opt_bool(std::string_view key) const;
  Result<std::vector<std::string>> text_list(std::string_view key) const;
  Result<std::vector<std::uint8_t>> byte_list(std::string_view key) const;
  // A record read by its owner's reader; a null or absent value goes to the reader too, except
  // that an absent key is the missing-key error.
  template <class T, class Reader>
  Result<T> record(std::string_view key, Reader&& reader) const {
    const Json* member = find(key);
    if (!member) return fail(missing(key));
    Result<T> value = reader(*member);
    if (!value) return fail(invalid(key, value.error()));
    return value;
  }

  std::string_view command() const { return command_; }
  // The argument-error text for `key` with the given detail.
  std::string invalid(std::string_view key, std::string_view detail) const;

 private:
  const Json* find(std::string_view key) const;
  std::string missing(std::string_view key) const;

  std::string_view command_;
  const Json& value_;
};

// Describes a JSON value the way the type-mismatch details do ("integer `5`", "null", ...).
std::string describe_json(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);

enum class Runs { Sync, Async };

using CommandBody = Result<Json> (*)(App& app, const Args& args);
// A body that may answer with JSON text written straight from its records.
using AnswerBody = Result<Answer> (*)(App& app, const Args& args);

struct Command {
  constexpr Command(std::string_view n, Runs r, CommandBody b) : name(n), runs(r), body(b) {}
  constexpr Command(std::string_view n, Runs r, AnswerBody b) : name(n), runs(r), answer_body(b) {}

  Result<Answer> run(App& app, const Args& args) const {
    if (answer_body) return answer_body(app, args);
    return body(app, args);
  }

  std::string_view name;
  Runs runs;
  CommandBody body = nullptr;
  AnswerBody answer_body = nullptr;
};

// Answered exactly once, from any thread.
using Reply = std::function<void(Result<Answer>)>;

// Runs the named command if the table has it and answers through `reply`; returns false (and
// answers nothing) for an unknown name.
bool invoke_handler(App& app, std::string_view name, const Json& args, Reply reply);

// invoke_handler, plus the shell's own answer for an unknown name.
void dispatch_call(App& app, std::string_view name, const Json& args, Reply reply);

// The answer to a call whose text nests deeper than kMaxJsonDepth: it is never parsed.
inline constexpr const char* kArgsTooDeep = "invalid args: nested more than 128 levels deep";

std::span<const Command> command_table();

// Each area of the backend contributes its commands.
std::span<const Command> startup_commands();
std::span<const Command> vault_commands();
std::span<const Command> file_commands();
std::span<const Command> query_commands();
std::span<const Command> settings_commands();
std::span<const Command> snippet_commands();
std::span<const Command> shell_integration_commands();
std::span<const Command> ai_commands();
std::span<const Command> mcp_commands();

}  // namespace korvel
