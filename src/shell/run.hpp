#pragma once

namespace korvel {

// Configures and runs the desktop program; returns when the window "main" has closed. A
// failure to start ends the process.
void run();

}  // namespace korvel
