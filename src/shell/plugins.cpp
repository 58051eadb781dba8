// The "plugin:" commands the shell offers to the page: window control, file dialogs, event
// subscriptions and the application's identity.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "command_table.hpp"
#include "shell.hpp"

namespace korvel::shell {

namespace {

// run_plugin cuts this many characters without looking at them; handle_call has already seen that
// the command begins with the same text.
constexpr std::string_view kPluginPrefix = "plugin:";

// "*.md" matched in any case: GTK's patterns are case-sensitive.
std::string any_case_pattern(std::string_view extension) {
  // Each letter becomes a class of both cases: "md" gives "*.[mM][dD]" and "7z" gives "*.7[zZ]".
  // Characters with a meaning in a glob are put in brackets, so they match only themselves.
  std::string pattern = "*.";
  for (char c : extension) {
    if (g_ascii_isalpha(c))
      pattern += fmt::format("[{}{}]", g_ascii_tolower(c), g_ascii_toupper(c));
    else if (c == '[' || c == ']' || c == '*' || c == '?')
      pattern += fmt::format("[{}]", c);
    else
      pattern += c;
  }
  return pattern;
}

// A member that is absent or of another type reads as not given, so the callers fall back to their
// default instead of failing the call.
std::optional<std::string> string_member(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool bool_member(const Json& object, const char* key) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Malformed entries and extensions are skipped rather than refused, so one bad filter does not
// keep the dialog from opening.
void add_filters(GtkFileChooser* chooser, const Json& options) {
  auto it = options.find("filters");
  if (it == options.end() || !it->is_array()) return;
  for (const auto& entry : *it) {
    if (!entry.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    auto name = string_member(entry, "name");
    if (name) gtk_file_filter_set_name(filter, name->c_str());
    if (auto exts = entry.find("extensions"); exts != entry.end() && exts->is_array())
      for (const auto& ext : *exts) {
        if (!ext.is_string()) continue;
        std::string text = ext.get<std::string>();
        // Tested before any_case_pattern, which would turn the star into "*.[*]" and so match only
        // names that end in a literal ".*".
        if (text == "*")
          gtk_file_filter_add_pattern(filter, "*");
        else
          gtk_file_filter_add_pattern(filter, any_case_pattern(text).c_str());
      }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

void apply_default_path(GtkFileChooser* chooser, const std::string& path, bool save) {
  namespace fs = std::filesystem;
  // The error_code overloads report an unreadable path as "not there" instead of throwing out of
  // the command.
  std::error_code ec;
  fs::path target(path);
  if (fs::is_directory(target, ec)) {
    gtk_file_chooser_set_current_folder(chooser, target.c_str());
    return;
  }
  fs::path parent = target.parent_path();
  // A bare name such as "new.md" has an empty parent and leaves the dialog's folder as it is.
  bool parent_exists = !parent.empty() && fs::is_directory(parent, ec);
  // A file to be saved need not exist yet: "/docs/new.md" with "/docs" present opens that folder
  // with "new.md" filled in as the name.
  if (save) {
    if (parent_exists) gtk_file_chooser_set_current_folder(chooser, parent.c_str());
    if (target.has_filename())
      gtk_file_chooser_set_current_name(chooser, target.filename().c_str());
  } else if (fs::exists(target, ec)) {
    // Opening can only preselect a file that exists; for a missing one the dialog at least starts
    // in its parent folder.
    gtk_file_chooser_set_filename(chooser, target.c_str());
  } else if (parent_exists) {
    gtk_file_chooser_set_current_folder(chooser, parent.c_str());
  }
}

// What a dialog needs after open_dialog has returned: the page's reply, and whether the answer is
// a list.
struct DialogCall {
  PageReply reply;
  bool multiple;
};

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back the ownership that open_dialog released into the signal, so the call and its reply
  // are freed on every return.
  std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
  // Stays null when the user cancels, which the page gets as a successful answer, not an error.
  Json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // The shape follows the request, not the number of files picked: with "multiple" a single file
    // still comes as an array of one.
    if (call->multiple) {
      result = Json::array();
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      for (GSList* n = names; n; n = n->next) result.push_back(static_cast<char*>(n->data));
      // GTK hands over both the list and its strings, so both are freed once copied into the
      // result.
      g_slist_free_full(names, g_free);
    } else if (char* name = gtk_file_chooser_get_filename(chooser)) {
      result = name;
      g_free(name);
    }
  }
  call->reply.answer(result);
  // Drops the reference from gtk_file_chooser_native_new; no window owns a native dialog, so
  // open_dialog leaves it alive for this handler to release.
  g_object_unref(dialog);
}

}  // namespace

// handle_call checks the page's address and the grants before it comes here. Each branch answers
// the reply or passes it on, as an unanswered call would leave the page waiting.
void Shell::run_plugin(const std::string& cmd, const Json& args, PageReply reply) {
  std::string_view name = std::string_view(cmd).substr(kPluginPrefix.size());
  // "plugin:window|minimize" gives the group "window" and the command "minimize". Without a bar,
  // npos + 1 wraps to 0 and both parts hold the whole name, which matches no branch and ends in
  // the refusal.
  auto bar = name.find('|');
  std::string group(name.substr(0, bar));
  std::string command(name.substr(bar + 1));

  if (group == "window" &&
      (command == "minimize" || command == "toggle_maximize" || command == "close" ||
       command == "start_dragging" || command == "internal_toggle_maximize")) {
    reply.answer(window_command(command, args));
  } else if (group == "dialog" && (command == "open" || command == "save")) {
    // The one branch that gives the reply away: its answer comes when the user closes the dialog,
    // after this method has returned.
    open_dialog(command == "save", args, std::move(reply));
  } else if (group == "event" && command == "listen") {
    reply.answer(listen(args));
  } else if (group == "event" && command == "unlisten") {
    reply.answer(unlisten(args));
  } else if (group == "app" && command == "version") {
    reply.answer(Json(context_.identity.version));
  } else if (group == "app" && command == "name") {
    reply.answer(Json(context_.identity.product_name));
  } else if (group == "app" && command == "identifier") {
    reply.answer(Json(context_.identity.identifier));
  } else {
    reply.answer(fail(fmt::format("{} is not offered by this shell", cmd)));
  }
}

Result<Json> Shell::window_command(const std::string& command, const Json& args) {
  auto label = string_member(args, "label");
  if (label && *label != "main") return fail(fmt::format("window not found: {}", *label));
  // The "destroy" handler set in create_windows clears window_, so a call that arrives later fails
  // here instead of touching a dead widget.
  if (!window_) return fail("window not found: main");
  if (command == "minimize") {
    gtk_window_iconify(window_);
  } else if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
    // The double click on a drag region only maximises a resizable window.
    if (command == "internal_toggle_maximize" && !gtk_window_get_resizable(window_))
      return Json(nullptr);
    if (gtk_window_is_maximized(window_))
      gtk_window_unmaximize(window_);
    else
      gtk_window_maximize(window_);
  } else if (command == "close") {
    // The page closes once it has written what it had to: the close is not handed back to it.
    page_closes_ = true;
    // page_closes_ has to be set by now: the close raises "delete-event", and on_delete_event
    // would otherwise hand it to a listening page.
    gtk_window_close(window_);
  } else if (command == "start_dragging") {
    // The move continues the press noted by on_button_press; GTK needs that press's button, root
    // position and time to start it.
    if (!last_press_) return fail("start_dragging: no mouse button is pressed");
    gtk_window_begin_move_drag(window_, last_press_->button, last_press_->root_x,
                               last_press_->root_y, last_press_->time);
  }
  return Json(nullptr);
}

void Shell::open_dialog(bool save, const Json& args, PageReply reply) {
  // contains comes first because operator[] on a const object must not be given a missing key.
  // Anything but an object counts as no options.
  Json options = args.is_object() && args.contains("options") && args["options"].is_object()
                     ? args["options"]
                     : Json::object();
  // "directory" and "multiple" have no effect on a save dialog, which yields one file name.
  bool directory = !save && bool_member(options, "directory");
  bool multiple = !save && bool_member(options, "multiple");
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  auto title = string_member(options, "title");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title ? title->c_str() : nullptr,
                                                             window_, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options);
  if (auto path = string_member(options, "defaultPath")) apply_default_path(chooser, *path, save);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  auto call = std::make_unique<DialogCall>(DialogCall{std::move(reply), multiple});
  // From here the "response" handler owns the call; open_dialog returns at once and the loop keeps
  // running while the dialog is up.
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), call.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

Result<Json> Shell::listen(const Json& args) {
  Args pull("listen", args);
  KV_TRY(event, pull.text("event"));
  auto handler = args.is_object() ? args.find("handler") : args.end();
  if (handler == args.end() || !handler->is_number_integer())
    return fail(pull.invalid("handler", "expected an integer callback id"));
  // Loading a new page empties listeners_ but leaves this counter alone, so an id held by the old
  // page does not match a new listener.
  std::uint64_t id = next_event_id_++;
  listeners_.push_back({id, std::move(event), handler->get<std::int64_t>()});
  return Json(id);
}

Result<Json> Shell::unlisten(const Json& args) {
  Args pull("unlisten", args);
  KV_TRY(event, pull.text("event"));
  auto id = args.is_object() ? args.find("eventId") : args.end();
  if (id == args.end() || !id->is_number_integer())
    return fail(pull.invalid("eventId", "expected an integer event id"));
  std::uint64_t event_id = id->get<std::uint64_t>();
  // Both the event and the id must match; a pair that is not found removes nothing and is still
  // answered with null.
  std::erase_if(listeners_,
                [&](const Listener& l) { return l.event == event && l.event_id == event_id; });
  return Json(nullptr);
}

}  // namespace korvel::shell
