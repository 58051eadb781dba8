/*
 * Finds a page call's command by name, checks its arguments and runs it. The areas' commands are
 * merged once into a sorted table, which lookups search by halves. Synchronous bodies run on the
 * caller's thread, the others as a job on the app's runtime, and both answer through the same
 * reply. Bodies read their arguments through Args, whose error texts name the key and the command.
 */
#include "app/command_table.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace korvel {

namespace {

std::vector<Command> build_table() {
  std::vector<Command> table;
  for (auto part : {startup_commands(), vault_commands(), file_commands(), query_commands(),
                    settings_commands(), snippet_commands(), shell_integration_commands(),
                    ai_commands(), mcp_commands()}) {
    table.insert(table.end(), part.begin(), part.end());
  }
  // find_command's binary search depends on this order. Names should be unique across areas,
  // because the search returns just one of several equal entries.
  std::sort(table.begin(), table.end(),
            [](const Command& a, const Command& b) { return a.name < b.name; });
  return table;
}

// The pointer stays valid after the call, since the table is static and does not change once
// built; queued jobs rely on that.
const Command* find_command(std::string_view name) {
  auto table = command_table();
  auto it = std::lower_bound(table.begin(), table.end(), name,
                             [](const Command& c, std::string_view n) { return c.name < n; });
  return it != table.end() && it->name == name ? &*it : nullptr;
}

}  // namespace

std::span<const Command> command_table() {
  // Built on the first call; the language makes this initialization safe when several threads
  // arrive together.
  static const std::vector<Command> table = build_table();
  return table;
}

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::string:
      // dump() adds the quotes and escapes, so the text a"b is described as string "a\"b".
      return fmt::format("string {}", value.dump());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json(value), expected);
}

const Json* Args::find(std::string_view key) const {
  // Arguments that are not an object, such as null, count as having no keys, so a required key is
  // reported as missing.
  if (!value_.is_object()) return nullptr;
  auto it = value_.find(key);
  return it == value_.end() ? nullptr : &*it;
}

std::string Args::invalid(std::string_view key, std::string_view detail) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, detail);
}

std::string Args::missing(std::string_view key) const {
  return invalid(key, fmt::format("command {} missing required key {}", command_, key));
}

Result<std::string> Args::text(std::string_view key) const {
  const Json* member = find(key);
  if (!member) return fail(missing(key));
  // A null is present but of the wrong type, so it gives "invalid type: null, expected a string"
  // and not the missing-key error.
  if (!member->is_string()) return fail(invalid(key, invalid_type(*member, "a string")));
  return member->get<std::string>();
}

Result<std::optional<std::string>> Args::opt_text(std::string_view key) const {
  const Json* member = find(key);
  // Absent and null both give an empty optional; an empty string is still a value.
  if (!member || member->is_null()) return std::optional<std::string>{};
  if (!member->is_string()) return fail(invalid(key, invalid_type(*member, "a string")));
  return std::optional<std::string>(member->get<std::string>());
}

Result<bool> Args::opt_bool(std::string_view key) const {
  const Json* member = find(key);
  if (!member || member->is_null()) return false;
  if (!member->is_boolean()) return fail(invalid(key, invalid_type(*member, "a boolean")));
  return member->get<bool>();
}

Result<std::vector<std::string>> Args::text_list(std::string_view key) const {
  const Json* member = find(key);
  if (!member) return fail(missing(key));
  if (!member->is_array()) return fail(invalid(key, invalid_type(*member, "a sequence")));
  std::vector<std::string> out;
  out.reserve(member->size());
  for (const auto& item : *member) {
    // One wrong item fails the whole list, while an empty array gives an empty list.
    if (!item.is_string()) return fail(invalid(key, invalid_type(item, "a string")));
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::vector<std::uint8_t>> Args::byte_list(std::string_view key) const {
  const Json* member = find(key);
  if (!member) return fail(missing(key));
  if (!member->is_array()) return fail(invalid(key, invalid_type(*member, "a sequence")));
  std::vector<std::uint8_t> out;
  out.reserve(member->size());
  for (const auto& item : *member) {
    if (item.is_number_unsigned() || item.is_number_integer()) {
      auto n = item.get<std::int64_t>();
      // Unsigned values above 255 are pinned to 256, so the range check below rejects them
      // whatever the conversion to signed made of them. The message describes the item itself: 300
      // is reported as "integer `300`".
      if (item.is_number_unsigned() && item.get<std::uint64_t>() > 255) n = 256;
      if (n < 0 || n > 255)
        return fail(
            invalid(key, fmt::format("invalid value: {}, expected u8", describe_json(item))));
      out.push_back(static_cast<std::uint8_t>(n));
    } else {
      // Fractions end up here as well: 1.5 is a type error, not a value out of range.
      return fail(invalid(key, invalid_type(item, "u8")));
    }
  }
  return out;
}

bool invoke_handler(App& app, std::string_view name, const Json& args, Reply reply) {
  const Command* command = find_command(name);
  if (!command) return false;
  if (command->runs == Runs::Sync) {
    // The reply is called before this function returns, on the caller's thread.
    reply(command->run(app, Args(command->name, args)));
    return true;
  }
  // The job may run after the caller's JSON is gone, so it owns a copy, and Args refers to that
  // copy. `app` is held by reference and must outlive the job.
  app.spawn([&app, command, args = Json(args), reply = std::move(reply)]() {
    reply(command->run(app, Args(command->name, args)));
  });
  return true;
}

void dispatch_call(App& app, std::string_view name, const Json& args, Reply reply) {
  // The move below gives up `reply`, and invoke_handler drops it unanswered for an unknown name,
  // so a copy is kept for that case.
  Reply keep = reply;
  if (!invoke_handler(app, name, args, std::move(reply)))
    keep(fail(fmt::format("Command {} not found", name)));
}

}  // namespace korvel
