#include "command_table.hpp"

namespace korvel {

std::span<const Command> shell_integration_commands() {
  return {};
}

}  // namespace korvel
