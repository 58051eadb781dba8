#pragma once
// The page's alert, confirm and prompt as the program's own dialogs.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace korvel::shell {

// WebKit draws the page's alert, confirm and prompt inside the view, titled after the page's
// address. Once attached, each is instead a message dialog of the program: titled as the view's
// window, transient for it and modal, with the buttons WebKit's own would have, answering the
// page when closed. A view driven by WebDriver keeps WebKit's dialogs, which the session sees
// and answers. `language` gives the interface language ("en" for English, any other for Chinese)
// each time a dialog opens, so the buttons follow a switch of language made after the view was
// created.
using InterfaceLanguage = std::function<std::string()>;
void present_script_dialogs_as_own(WebKitWebView* view, InterfaceLanguage language);

}  // namespace korvel::shell
