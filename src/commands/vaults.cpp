#include "command_table.hpp"

namespace korvel {

std::span<const Command> vault_commands() {
  return {};
}

}  // namespace korvel
