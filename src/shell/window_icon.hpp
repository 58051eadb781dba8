#pragma once
// The program's icon as the default icon of every window it opens.

namespace korvel::shell {

// Call after GTK is initialised, before the first window is created.
void set_default_window_icon();

}  // namespace korvel::shell
