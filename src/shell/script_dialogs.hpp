#pragma once
// The page's alert, confirm and prompt as the program's own dialogs.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace korvel::shell {

// WebKit builds the dialogs of the page's alert, confirm and prompt itself (their buttons, their
// answers, and the handle through which a WebDriver session sees and answers them), but titles
// them after the page's address. Once attached to a view, each of its script dialogs carries
// the title of the view's window and is kept transient for it; the rest is WebKit's.
class ScriptDialogTitles {
 public:
  ScriptDialogTitles() = default;
  ScriptDialogTitles(const ScriptDialogTitles&) = delete;
  ScriptDialogTitles& operator=(const ScriptDialogTitles&) = delete;
  ~ScriptDialogTitles();

  // `view` must not outlive this object.
  void attach(WebKitWebView* view);

 private:
  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog*, gpointer self);
  static gboolean on_widget_shown(GSignalInvocationHint*, guint count, const GValue* params,
                                  gpointer self);
  void stop_watching();

  // The window whose title the dialog being built takes, while the hook on "show" is set.
  GtkWindow* window_ = nullptr;
  std::string title_;
  gulong hook_ = 0;
};

}  // namespace korvel::shell
