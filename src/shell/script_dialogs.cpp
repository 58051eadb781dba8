/*
 * Answers WebKit's "script-dialog" signal with GTK message dialogs. on_script_dialog builds the
 * dialog, keeps a reference to the request and returns at once, while the page goes on waiting;
 * on_response then stores the user's answer and closes the request. The two share one Pending per
 * dialog, made by the first and freed by the second. The response codes given to the buttons in
 * add_buttons are the ones on_response tests, so a change to one needs the other.
 */
#include "script_dialogs.hpp"

#include <memory>

namespace korvel::shell {

namespace {

// The button words of the page's own dialogs, as the page says them.
struct Words {
  const char* close;
  const char* cancel;
  const char* ok;
};
constexpr Words kChinese{"关闭", "取消", "确定"};
// The underscore marks the letter that works with Alt as the button's shortcut.
constexpr Words kEnglish{"_Close", "_Cancel", "_OK"};

// The page's dialog until the user answers; WebKit waits for webkit_script_dialog_close.
struct Pending {
  WebKitScriptDialog* request;
  // Null except for a prompt. The dialog owns the widget, so its text has to be read before the
  // dialog is destroyed.
  GtkWidget* entry;
};

void add_buttons(GtkDialog* dialog, WebKitScriptDialogType type, const Words& words) {
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      gtk_dialog_add_button(dialog, words.close, GTK_RESPONSE_CLOSE);
      gtk_dialog_set_default_response(dialog, GTK_RESPONSE_CLOSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      gtk_dialog_add_button(dialog, words.cancel, GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(dialog, words.ok, GTK_RESPONSE_OK);
      gtk_dialog_set_default_response(dialog, GTK_RESPONSE_OK);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      // Staying has a code other than OK, so on_response reports it as not confirmed.
      gtk_dialog_add_button(dialog, "Stay on Page", GTK_RESPONSE_CLOSE);
      gtk_dialog_add_button(dialog, "Leave Page", GTK_RESPONSE_OK);
      gtk_dialog_set_default_response(dialog, GTK_RESPONSE_OK);
      break;
  }
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  WebKitScriptDialog* request = pending->request;
  switch (webkit_script_dialog_get_dialog_type(request)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      // Only OK confirms. Escape or the window's close button gives another response code and
      // counts as a refusal.
      webkit_script_dialog_confirm_set_confirmed(request, response == GTK_RESPONSE_OK);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // A cancelled prompt answers null: its text is left unset.
      if (response == GTK_RESPONSE_OK)
        webkit_script_dialog_prompt_set_text(request,
                                             gtk_entry_get_text(GTK_ENTRY(pending->entry)));
      break;
  }
  // The answer must be set before this call, which lets the page go on; our reference is dropped
  // only afterwards.
  webkit_script_dialog_close(request);
  webkit_script_dialog_unref(request);
  g_free(pending);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* request, gpointer data) {
  // FALSE leaves the request to WebKit's own dialog.
  if (webkit_web_view_is_controlled_by_automation(view)) return FALSE;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // For a view that is in no window, GTK returns the topmost widget, which may be the view itself,
  // hence the type check.
  GtkWindow* window = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(request);
  // The page's text goes in as an argument to "%s", so a percent sign in it is not read as a
  // format.
  GtkWidget* dialog = gtk_message_dialog_new(
      window, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
      GTK_BUTTONS_NONE, "%s", webkit_script_dialog_get_message(request));
  if (const char* title = window ? gtk_window_get_title(window) : nullptr)
    gtk_window_set_title(GTK_WINDOW(dialog), title);
  const InterfaceLanguage& language = *static_cast<const InterfaceLanguage*>(data);
  // An empty function is tested first, since calling it would throw; it gives the Chinese words.
  add_buttons(GTK_DIALOG(dialog), type, language && language() == "en" ? kEnglish : kChinese);
  GtkWidget* entry = nullptr;
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(request));
    // Enter in the field acts as the default button, which add_buttons made OK.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    gtk_box_pack_end(GTK_BOX(area), entry, FALSE, FALSE, 0);
  }
  // g_new: the answer's state lives in C until the dialog's "response" frees it.
  Pending* pending = g_new(Pending, 1);
  *pending = Pending{webkit_script_dialog_ref(request), entry};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_widget_show_all(dialog);
  return TRUE;
}

}  // namespace

void present_script_dialogs_as_own(WebKitWebView* view, InterfaceLanguage language) {
  // The view owns the language source: it goes with the view's handler.
  auto owned = std::make_unique<InterfaceLanguage>(std::move(language));
  // GLib runs the last function when the handler is disconnected or the view goes, and that frees
  // the language source released here.
  g_signal_connect_data(
      view, "script-dialog", G_CALLBACK(on_script_dialog), owned.release(),
      +[](gpointer data, GClosure*) {
        std::unique_ptr<InterfaceLanguage> freed(static_cast<InterfaceLanguage*>(data));
      },
      GConnectFlags(0));
}

}  // namespace korvel::shell
