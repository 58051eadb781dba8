#pragma once
// Where the MCP peers of the tests live: node on PATH, the npm packages under tests/node_modules.
#include <string>

namespace korvel::test {

inline std::string peer_script(const std::string& name) {
  return std::string(KORVEL_SOURCE_DIR) + "/tests/peers/" + name;
}

inline std::string filesystem_server() {
  return std::string(KORVEL_SOURCE_DIR) +
         "/tests/node_modules/@modelcontextprotocol/server-filesystem/dist/index.js";
}

}  // namespace korvel::test
