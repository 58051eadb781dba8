#include "shell.hpp"

#include <fmt/format.h>
#include <algorithm>

#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <tuple>

#include "app/call_json.hpp"
#include "app/command_table.hpp"
#include "app/startup.hpp"
#include "page_script.hpp"
#include "settings/config.hpp"
#include "util/file_io.hpp"
#include "util/unique_fd.hpp"

namespace korvel::shell {

namespace {

gboolean on_call_cb(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer self) {
  static_cast<Shell*>(self)->on_call(message, reply);
  return TRUE;
}

gboolean on_decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                             WebKitPolicyDecisionType type, gpointer self) {
  return static_cast<Shell*>(self)->on_decide_policy(decision, type);
}

gboolean on_button_press_cb(GtkWidget*, GdkEventButton* event, gpointer self) {
  static_cast<Shell*>(self)->on_button_press(event);
  return FALSE;  // the page still gets the press
}

gboolean on_key_press_cb(GtkWidget*, GdkEventKey* event, gpointer self) {
  // A modifier alone (the Alt of Alt+F4) is not counted: the page may never see it as a key.
  if (!event->is_modifier) static_cast<Shell*>(self)->on_key_press();
  return FALSE;  // the page still gets the key
}

void on_load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_STARTED) static_cast<Shell*>(self)->on_load_started();
}

gboolean on_load_failed_cb(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  std::fprintf(stderr, "Korvel: the page %s did not load: %s\n", uri, error->message);
  return FALSE;
}

void on_web_process_terminated_cb(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                  gpointer self) {
  std::fprintf(stderr, "Korvel: the web process ended (%s)\n",
               reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
  static_cast<Shell*>(self)->on_web_process_terminated();
}

gboolean on_user_message_cb(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  return static_cast<Shell*>(self)->on_page_message(message);
}

// The folder of the program's web process module: beside the program in the build tree,
// under the library folder once installed. Only a folder holding our own module is handed to
// WebKit, which loads every module it finds there.
std::optional<std::string> web_process_module_dir() {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  for (std::string_view relative :
       {std::string_view("web-process"), std::string_view(KORVEL_WEB_PROCESS_INSTALLED)}) {
    std::filesystem::path dir = program.parent_path() / relative;
    if (std::filesystem::is_regular_file(dir / KORVEL_WEB_PROCESS_MODULE, error))
      return dir.lexically_normal().string();
  }
  return std::nullopt;
}

bool starts_with_scheme(std::string_view uri, std::string_view scheme) {
  return uri.size() > scheme.size() && uri[scheme.size()] == ':' &&
         g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) == 0;
}

void open_outside(std::string_view uri) {
  // Only web addresses leave the program, to the system browser.
  if (!starts_with_scheme(uri, "http") && !starts_with_scheme(uri, "https") &&
      !starts_with_scheme(uri, "mailto"))
    return;
  GError* error = nullptr;
  std::string target(uri);
  if (!g_app_info_launch_default_for_uri(target.c_str(), nullptr, &error)) {
    std::fprintf(stderr, "Korvel: cannot open %s: %s\n", target.c_str(), error->message);
    g_error_free(error);
  }
}

// window.open asks for a new view; the program has one window, so web addresses go to the
// system browser and nothing else opens.
GtkWidget* on_create_cb(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  open_outside(uri ? uri : "");
  return nullptr;
}

// The view asks to close (its session ends): the window goes at once, without asking the page.
void on_view_close_cb(WebKitWebView* view, gpointer) {
  if (GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view)); GTK_IS_WINDOW(top))
    gtk_widget_destroy(top);
}

void serve_app_cb(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<Shell*>(self)->serve_app_file(request);
}

void serve_asset_cb(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<Shell*>(self)->serve_asset(request);
}

#ifdef KORVEL_AUTOMATION
void on_automation_started_cb(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  static_cast<Shell*>(self)->on_automation_started(session);
}

WebKitWebView* on_create_web_view_cb(WebKitAutomationSession*, gpointer self) {
  return static_cast<Shell*>(self)->view();
}

void on_session_will_close_cb(WebKitAutomationSession*, gpointer) {
  if (GApplication* application = g_application_get_default()) g_application_quit(application);
}
#endif

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The one address the page lives at: its entry document, whatever the query or fragment.
bool is_app_entry(std::string_view uri) {
  std::string origin = fmt::format("{}/", kAppOrigin);
  if (!uri.starts_with(origin)) return false;
  std::string_view rest = uri.substr(origin.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  return rest.empty() || rest == "index.html";
}

}  // namespace

// Without a graphics device (no DRM render node: a virtual display, a remote
// session, a machine without a GPU) WebKit's GPU painting runs through Mesa's
// software rasteriser, which paints pages several times slower than WebKit's
// own processor painting: a large canvas board redrawn at a new scale, for
// one, takes about three times as long. There the web process is asked for
// processor painting, unless the user has chosen either way. It inherits the
// variable when it starts. Called before any thread exists, as setenv is not safe beside
// readers of the environment.
void prefer_processor_painting_without_gpu() {
  constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  if (g_getenv(kCpuPainting)) return;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().starts_with("renderD")) return;
  g_setenv(kCpuPainting, "1", FALSE);
}

PageReply::PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(JSC_CONTEXT(g_object_ref(context))) {}

PageReply::PageReply(WebKitUserMessage* message)
    : message_(WEBKIT_USER_MESSAGE(g_object_ref(message))) {}

PageReply::PageReply(PageReply&& other) noexcept
    : reply_(std::exchange(other.reply_, nullptr)),
      context_(std::exchange(other.context_, nullptr)),
      message_(std::exchange(other.message_, nullptr)),
      large_(std::move(other.large_)),
      generation_(other.generation_) {}

PageReply::~PageReply() {
  if (reply_) webkit_script_message_reply_unref(reply_);
  if (context_) g_object_unref(context_);
  if (message_) g_object_unref(message_);
}

void PageReply::allow_large(std::shared_ptr<LargeReplies> store) {
  generation_ = store->generation();
  large_ = std::move(store);
}

void PageReply::answer(Result<Answer> result) {
  if (!reply_ && !message_) return;
  std::string text;
  if (large_ && result && large_->generation() == generation_) {
    // The answer alone first, a text answer in its own buffer: a large one is kept as it is,
    // with its envelope around it only when it is handed over.
    std::size_t skip = 0;
    if (result->is_text())
      std::tie(text, skip) = std::move(*result).take_buffer();
    else
      text = result->dump();
    if (text.size() - skip >= kLargeReply) {
      if (auto token = large_->keep(std::move(text), "{\"ok\":", "}", skip)) {
        text = dump(Json{{"bulk", *token}});
      } else {
        // No token could be made: the text stayed here and goes whole.
        text = "{\"ok\":" + text.substr(skip) + "}";
      }
    } else {
      text = "{\"ok\":" + text.substr(skip) + "}";
    }
  } else {
    text = reply_envelope(std::move(result));
  }
  if (message_) {
    std::string name(kCallMessage);
    webkit_user_message_send_reply(
        message_, webkit_user_message_new(name.c_str(), g_variant_new_string(text.c_str())));
    g_object_unref(std::exchange(message_, nullptr));
    return;
  }
  JSCValue* value = jsc_value_new_string(context_, text.c_str());
  webkit_script_message_reply_return_value(reply_, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
}

Shell::Shell(GtkApp& app, const AppContext& context) : app_(app), context_(context) {}

Shell::~Shell() = default;

WebKitWebView* Shell::create_view() {
  WebKitWebContext* web_context = webkit_web_context_get_default();
  if (auto dir = web_process_module_dir())
    webkit_web_context_set_web_extensions_directory(web_context, dir->c_str());
  else
    std::fprintf(stderr,
                 "Korvel: the web process module %s is missing; large replies reach the "
                 "page the slow way\n",
                 KORVEL_WEB_PROCESS_MODULE);
  webkit_web_context_register_uri_scheme(web_context, kAppScheme.data(), serve_app_cb, this,
                                         nullptr);
  webkit_web_context_register_uri_scheme(web_context, kAssetScheme.data(), serve_asset_cb, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  for (std::string_view scheme : {kAppScheme, kAssetScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.data());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.data());
  }
  bool automation = false;
#ifdef KORVEL_AUTOMATION
  automation = true;
  webkit_web_context_set_automation_allowed(web_context, TRUE);
  g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started_cb), this);
#endif

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, kIpcHandler.data(), nullptr);
  g_signal_connect(content,
                   fmt::format("script-message-with-reply-received::{}", kIpcHandler).c_str(),
                   G_CALLBACK(on_call_cb), this);
  WebKitUserScript* script =
      webkit_user_script_new(page_script().data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Page errors and console output reach the program's standard output.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "user-content-manager", content, "settings", settings,
                                            "is-controlled-by-automation", automation, nullptr));
  g_object_unref(content);
  g_object_unref(settings);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy_cb), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press_cb), this);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press_cb), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed_cb), this);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close_cb), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create_cb), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed_cb), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated_cb), this);
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message_cb), this);
  // Read as each dialog opens: the page saves a switch of language at once.
  present_script_dialogs_as_own(view, [] { return stored_language(); });
  return view;
}

void Shell::create_windows(GtkApplication* application) {
  const WindowConfig* config = context_.window("main");
  if (!config || !config->create) return;
  window_ = GTK_WINDOW(gtk_application_window_new(application));
  gtk_window_set_title(window_, config->title.data());
  gtk_window_set_decorated(window_, config->decorations);
  gtk_window_set_resizable(window_, config->resizable);
  gtk_window_set_default_size(window_, config->width, config->height);
  GdkGeometry geometry{};
  geometry.min_width = config->min_width;
  geometry.min_height = config->min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  if (config->center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* shell = static_cast<Shell*>(self);
                     shell->window_ = nullptr;
                     shell->view_ = nullptr;
                   }),
                   this);
  g_signal_connect(window_, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     return static_cast<Shell*>(self)->on_delete_event();
                   }),
                   this);

  view_ = create_view();
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  std::string url = fmt::format("{}/{}", kAppOrigin, config->url);
  webkit_web_view_load_uri(view_, url.c_str());
  if (config->visible) gtk_widget_show_all(GTK_WIDGET(window_));
  if (config->focus) gtk_widget_grab_focus(GTK_WIDGET(view_));

  // The setup step: "main" exists and no page call can be answered before it has run.
  store_pending_file(app_);
}

void Shell::on_second_instance(const platform::LaunchMessage& launch) {
  if (window_) {
    gtk_window_deiconify(window_);
    // A hidden window stays hidden; a visible one comes forward.
    if (gtk_widget_get_visible(GTK_WIDGET(window_))) gtk_window_present(window_);
  }
  forward_second_instance(app_, launch.argv);
}

void Shell::deliver_event(const std::string& event, const Json& payload) {
  deliver_event_text(event, dump(payload));
}

void Shell::deliver_event_text(const std::string& event, std::string payload) {
  if (!view_) return;
  Json targets = Json::array();
  for (const auto& l : listeners_)
    if (l.event == event) targets.push_back(Json::array({l.handler, l.event_id}));
  // Not queued for pages that have not subscribed.
  if (targets.empty()) return;
  std::string script;
  if (payload.size() >= kLargeEvent && page_takes_large_ && is_local_page()) {
    // The page takes the payload by its token and hands it on in the order of the events.
    if (auto token = large_replies_->keep(std::move(payload)))
      script = fmt::format("window.__KORVEL__&&window.__KORVEL__._dispatchLarge({},{},{});",
                           dump(targets), dump(Json(event)), dump(Json(*token)));
  }
  // Small, or no token could be made (the payload stayed here): the payload goes in the script.
  if (script.empty())
    script = fmt::format("window.__KORVEL__&&window.__KORVEL__._dispatch({},{},{});", dump(targets),
                         dump(Json(event)), payload);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void Shell::on_load_started() {
  // A new document registers its listeners again, and asks for no reply of the old one.
  listeners_.clear();
  large_replies_->clear();
  page_takes_large_ = false;
  key_presses_ = 0;
  close_rule_.reset();
}

void Shell::on_key_press() {
  ++key_presses_;
}

bool Shell::on_page_message(WebKitUserMessage* message) {
  const std::string_view name_of = webkit_user_message_get_name(message);
  if (name_of == kCallMessage) {
    on_large_call(message);
    return true;
  }
  if (name_of != kTakeMessage) return false;
  GVariant* params = webkit_user_message_get_parameters(message);
  std::string_view token = params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)
                               ? g_variant_get_string(params, nullptr)
                               : "";
  Result<UniqueFd> file =
      is_local_page() ? large_replies_->take(token) : Result<UniqueFd>(fail("unknown reply token"));
  std::string name(kTakeMessage);
  WebKitUserMessage* reply = nullptr;
  if (file) {
    GUnixFDList* fds = g_unix_fd_list_new_from_array(nullptr, 0);
    // The list keeps a duplicate; ours closes with `file`.
    if (g_unix_fd_list_append(fds, file->get(), nullptr) == 0)
      reply = webkit_user_message_new_with_fd_list(name.c_str(), nullptr, fds);
    g_object_unref(fds);
  }
  if (!reply) {
    std::string error = file ? "the large reply cannot be passed on" : file.error();
    reply = webkit_user_message_new(name.c_str(), g_variant_new_string(error.c_str()));
  }
  webkit_user_message_send_reply(message, reply);
  return true;
}

void Shell::on_web_process_terminated() {
  // Nobody is left to answer: a close is no longer handed to the page, and no reply kept for
  // the page can be asked for.
  listeners_.clear();
  large_replies_->clear();
  page_takes_large_ = false;
}

bool Shell::on_delete_event() {
  constexpr std::string_view kCloseRequested = "window-close-requested";
  if (page_closes_) return false;
  const bool listening = std::any_of(listeners_.begin(), listeners_.end(),
                                     [&](const Listener& l) { return l.event == kCloseRequested; });
  if (!listening || !view_) return false;
  // A page that has not taken a close within the patience is given up on at the next close; one
  // that took it (busy writing, or kept the window open after a failed write) is waited for.
  const std::uint64_t ticket = close_rule_.on_close(g_get_monotonic_time());
  if (ticket == 0) return false;
  // The web view hands keys to the page one at a time, each once the one before was handled: keys
  // typed just before the close may not have reached the page yet. It is told how many the view
  // took since the page loaded, and writes the note once it has seen as many.
  deliver_event(std::string(kCloseRequested), Json{{"keys", key_presses_}});
  // Scripts run in the order they were sent: this one's answer says the page ran the close.
  struct Taken {
    Shell* shell;
    std::uint64_t ticket;
  };
  auto taken = std::make_unique<Taken>(Taken{this, ticket});
  webkit_web_view_evaluate_javascript(
      view_, "0", -1, nullptr, nullptr, close_answers_.get(),
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Taken> taken(static_cast<Taken*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value) {
          g_object_unref(value);
          taken->shell->on_close_answered(taken->ticket);
        }
        if (error) g_error_free(error);
      },
      taken.release());
  return true;
}

void Shell::on_close_answered(std::uint64_t ticket) {
  close_rule_.answered(ticket);
}

void Shell::on_button_press(const GdkEventButton* event) {
  if (event->type != GDK_BUTTON_PRESS) return;
  last_press_ = Press{static_cast<int>(event->button), static_cast<int>(event->x_root),
                      static_cast<int>(event->y_root), event->time};
}

bool Shell::is_local_page() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri && is_app_entry(uri);
}

void Shell::on_call(JSCValue* message, WebKitScriptMessageReply* raw_reply) {
  // Answers are made in the message's own context: a JS context of our own in this process
  // would stall the web view.
  PageReply reply(raw_reply, jsc_value_get_context(message));
  char* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
  handle_call(text ? text : "", std::move(reply));
  g_free(text);
}

void Shell::on_large_call(WebKitUserMessage* message) {
  PageReply reply(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!is_local_page() || !fds || g_unix_fd_list_get_length(fds) != 1 || !params ||
      !g_variant_is_of_type(params, G_VARIANT_TYPE("(tat)"))) {
    reply.answer(fail("invalid IPC call"));
    return;
  }
  guint64 call_length = 0;
  GVariant* lengths_value = nullptr;
  g_variant_get(params, "(t@at)", &call_length, &lengths_value);
  gsize count = 0;
  const auto* lengths = static_cast<const guint64*>(
      g_variant_get_fixed_array(lengths_value, &count, sizeof(guint64)));
  const std::vector<std::uint64_t> text_lengths(lengths, lengths + count);
  g_variant_unref(lengths_value);
  // A duplicate of our own, sharing its position with the writer's: read from the start.
  UniqueFd file(g_unix_fd_list_get(fds, 0, nullptr));
  struct stat info {};
  std::string content;
  if (file.ok() && ::fstat(file.get(), &info) == 0 && ::lseek(file.get(), 0, SEEK_SET) == 0) {
    content.resize(static_cast<std::size_t>(info.st_size) + 1);
    if (auto got = io::read_to_end(file.get(), content)) {
      content.resize(*got);
      if (auto call = split_large_call(content, call_length, text_lengths)) {
        handle_call(call->call, std::move(reply), call->texts);
        return;
      }
    }
  }
  reply.answer(fail("invalid IPC call"));
}

void Shell::handle_call(std::string_view call_text, PageReply reply,
                        std::span<const std::string_view> texts) {
  std::string cmd;
  Json args = Json::object();
  {
    bool too_deep = !json_depth_within(call_text);
    Json call = too_deep ? Json() : parse_call_json(call_text);
    if (too_deep) {
      reply.answer(fail(kArgsTooDeep));
      return;
    }
    if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string() ||
        !restore_texts(call, texts)) {
      reply.answer(fail("invalid IPC call"));
      return;
    }
    cmd = call["cmd"].get<std::string>();
    // The page script says so when the web process module lent it the way for large replies.
    if (auto it = call.find("bulk"); it != call.end() && *it == true && is_local_page()) {
      reply.allow_large(large_replies_);
      page_takes_large_ = true;
    }
    if (auto it = call.find("args"); it != call.end()) args = std::move(*it);
  }
  if (cmd.starts_with("plugin:")) {
    // Shell commands are tested against the grants before any handler sees them.
    if (!is_local_page() || !context_.is_granted("main", cmd)) {
      reply.answer(fail(fmt::format("{} not allowed", cmd)));
      return;
    }
    run_plugin(cmd, args, std::move(reply));
    return;
  }
  auto shared = std::make_shared<PageReply>(std::move(reply));
  const UiThread& ui = app_.ui();
  dispatch_call(app_, cmd, args, [shared, &ui](Result<Answer> result) {
    // Asynchronous commands answer from the runtime; WebKit is only touched on the UI thread.
    ui.run([shared, result = std::move(result)]() mutable { shared->answer(std::move(result)); });
  });
}

bool Shell::on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return false;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view uri = raw ? raw : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_app_entry(uri) || uri == "about:blank" || uri == "about:srcdoc"))
    return false;  // the page itself (loads, reloads, fragment moves)
  // Anything else (a file, a relative address, a vault asset) would take the whole window away
  // from the program, so it goes nowhere.
  open_outside(uri);
  webkit_policy_decision_ignore(decision);
  return true;
}

#ifdef KORVEL_AUTOMATION
void Shell::on_automation_started(WebKitAutomationSession* session) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "korvel-e2e");
  webkit_application_info_set_version(info, 0, 2, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view_cb), this);
  g_signal_connect(session, "will-close", G_CALLBACK(on_session_will_close_cb), nullptr);
}
#endif

}  // namespace korvel::shell
