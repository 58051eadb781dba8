#include "command_table.hpp"

namespace korvel {

std::span<const Command> ai_commands() {
  return {};
}

}  // namespace korvel
