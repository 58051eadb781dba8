#include "script_dialogs.hpp"

namespace korvel::shell {

namespace {

guint show_signal() {
  return g_signal_lookup("show", GTK_TYPE_WIDGET);
}

}  // namespace

ScriptDialogTitles::~ScriptDialogTitles() {
  stop_watching();
}

void ScriptDialogTitles::attach(WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), this);
}

// WebKit's own handler runs after this one and builds and shows the dialog inside the same
// emission, on this thread: the next message dialog shown is that one.
gboolean ScriptDialogTitles::on_script_dialog(WebKitWebView* view, WebKitScriptDialog*,
                                              gpointer self) {
  auto* titles = static_cast<ScriptDialogTitles*>(self);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (!GTK_IS_WINDOW(top) || !gtk_window_get_title(GTK_WINDOW(top))) return FALSE;
  titles->window_ = GTK_WINDOW(top);
  titles->title_ = gtk_window_get_title(titles->window_);
  if (titles->hook_ == 0)
    titles->hook_ = g_signal_add_emission_hook(show_signal(), 0, on_widget_shown, titles, nullptr);
  return FALSE;
}

gboolean ScriptDialogTitles::on_widget_shown(GSignalInvocationHint*, guint count,
                                             const GValue* params, gpointer self) {
  auto* titles = static_cast<ScriptDialogTitles*>(self);
  if (count < 1) return TRUE;
  GObject* shown = g_value_get_object(&params[0]);
  if (!GTK_IS_MESSAGE_DIALOG(shown)) return TRUE;
  gtk_window_set_title(GTK_WINDOW(shown), titles->title_.c_str());
  gtk_window_set_transient_for(GTK_WINDOW(shown), titles->window_);
  titles->window_ = nullptr;
  titles->hook_ = 0;
  // Returning FALSE removes the hook.
  return FALSE;
}

void ScriptDialogTitles::stop_watching() {
  if (hook_ != 0) g_signal_remove_emission_hook(show_signal(), hook_);
  hook_ = 0;
  window_ = nullptr;
}

}  // namespace korvel::shell
