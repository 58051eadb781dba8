#include "command_table.hpp"

namespace korvel {

std::span<const Command> file_commands() {
  return {};
}

}  // namespace korvel
