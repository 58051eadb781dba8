#include "command_table.hpp"

namespace korvel {

std::span<const Command> settings_commands() {
  return {};
}

}  // namespace korvel
