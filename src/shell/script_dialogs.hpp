#pragma once
// The page's alert, confirm and prompt as the program's own dialogs.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace korvel::shell {

// WebKit draws the page's alert, confirm and prompt inside the view, titled after the page's
// address. Once attached, each is instead a message dialog of the program: titled as the view's
// window, transient for it and modal, with the buttons WebKit's own would have, answering the
// page when closed. A view driven by WebDriver keeps WebKit's dialogs, which the session sees
// and answers.
void present_script_dialogs_as_own(WebKitWebView* view);

}  // namespace korvel::shell
