#pragma once
#include <string_view>

namespace korvel::shell {

// The name of the script message handler the page posts its calls to.
inline constexpr std::string_view kIpcHandler = "korvel";

// Injected at document start into the top frame: window.__KORVEL__ (invoke, listen) and the
// drag region. Runs outside the page's content-security policy.
std::string_view page_script();

}  // namespace korvel::shell
