#include "command_table.hpp"

namespace korvel {

std::span<const Command> snippet_commands() {
  return {};
}

}  // namespace korvel
