/*
 * Defines query_commands as an empty span, contributing no commands.
 */
#include "command_table.hpp"

namespace korvel {

std::span<const Command> query_commands() {
  return {};
}

}  // namespace korvel
