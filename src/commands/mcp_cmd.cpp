/*
 * Defines mcp_commands as an empty span, contributing no commands.
 */
#include "command_table.hpp"

namespace korvel {

std::span<const Command> mcp_commands() {
  return {};
}

}  // namespace korvel
