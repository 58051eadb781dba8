#pragma once
// The window "main" and its web view: the page served from the embedded files, the
// "kvlasset" scheme, page calls, events to the page, link policy and the second-instance
// message.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/app_context.hpp"
#include "close_rule.hpp"
#include "gtk_app.hpp"
#include "large_reply.hpp"
#include "platform/single_instance.hpp"
#include "script_dialogs.hpp"
#include "util/answer.hpp"

namespace korvel::shell {

// Asks the web process for processor painting on a machine without a graphics device.
void prefer_processor_painting_without_gpu();

// The page's own origin; it is served from the embedded files.
inline constexpr std::string_view kAppScheme = "kvlapp";
inline constexpr std::string_view kAppOrigin = "kvlapp://app";
inline constexpr std::string_view kAssetScheme = "kvlasset";

// An answer to one page call, delivered on the UI thread.
class PageReply {
 public:
  explicit PageReply(WebKitScriptMessageReply* reply, JSCContext* context);
  // The answer to a large call, a message of the web process module.
  explicit PageReply(WebKitUserMessage* message);
  PageReply(PageReply&&) noexcept;
  PageReply& operator=(PageReply&&) = delete;
  ~PageReply();
  // A large answer may be kept in `store` and the page sent its token (the page asked for it
  // and the document that asked is still the one shown when the answer comes).
  void allow_large(std::shared_ptr<LargeReplies> store);
  void answer(Result<Answer> result);

 private:
  WebKitScriptMessageReply* reply_ = nullptr;
  JSCContext* context_ = nullptr;
  WebKitUserMessage* message_ = nullptr;
  std::shared_ptr<LargeReplies> large_;
  std::uint64_t generation_ = 0;
};

class Shell final : public EventSink {
 public:
  Shell(GtkApp& app, const AppContext& context);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Creates the window "main", loads the page and runs the setup step.
  void create_windows(GtkApplication* application);
  // A later launch of the program, on the UI thread.
  void on_second_instance(const platform::LaunchMessage& launch);
  void deliver_event(const std::string& event, const Json& payload) override;
  void deliver_event_text(const std::string& event, std::string payload) override;

  // Signal handlers (static trampolines live in shell.cpp).
  void on_call(JSCValue* message, WebKitScriptMessageReply* reply);
  bool on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void on_button_press(const GdkEventButton* event);
  void on_key_press();
  void on_load_started();
  bool on_page_message(WebKitUserMessage* message);
  void on_web_process_terminated();
  // The window manager's close: while the page listens for it, the page is asked first and
  // closes the window itself once the open note is written.
  bool on_delete_event();
  // The page ran the close of `ticket` handed to it.
  void on_close_answered(std::uint64_t ticket);
  void serve_app_file(WebKitURISchemeRequest* request);
  void serve_asset(WebKitURISchemeRequest* request);
#ifdef KORVEL_AUTOMATION
  void on_automation_started(WebKitAutomationSession* session);
  WebKitWebView* view() const {
    return view_;
  }
#endif

 private:
  struct Listener {
    std::uint64_t event_id;
    std::string event;
    std::int64_t handler;
  };
  struct Press {
    int button;
    int root_x;
    int root_y;
    std::uint32_t time;
  };

  WebKitWebView* create_view();
  // Runs one call of the page from its JSON text.
  // `texts`: the long texts of a large call's arguments, sent beside its JSON.
  void handle_call(std::string_view call_text, PageReply reply,
                   std::span<const std::string_view> texts = {});
  void on_large_call(WebKitUserMessage* message);
  void run_plugin(const std::string& cmd, const Json& args, PageReply reply);
  Result<Json> window_command(const std::string& command, const Json& args);
  void open_dialog(bool save, const Json& args, PageReply reply);
  Result<Json> listen(const Json& args);
  Result<Json> unlisten(const Json& args);
  bool is_local_page() const;

  GtkApp& app_;
  const AppContext& context_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::vector<Listener> listeners_;
  std::uint64_t next_event_id_ = 1;
  std::optional<Press> last_press_;
  std::shared_ptr<LargeReplies> large_replies_ = std::make_shared<LargeReplies>();
  // Whether the page can take a kept text by its token (its calls say so): then large event
  // payloads are kept like large replies.
  bool page_takes_large_ = false;
  // Set by the page's own close, which has written what it had to.
  bool page_closes_ = false;
  // The closes handed to the page, and when to stop waiting for it: a page that has not taken a
  // close within 5 s is not waited for at the next one.
  CloseRule close_rule_{5'000'000};
  struct CancelOnDrop {
    void operator()(GCancellable* c) const {
      g_cancellable_cancel(c);
      g_object_unref(c);
    }
  };
  // Answers of the page still coming when the shell goes are not delivered to it.
  std::unique_ptr<GCancellable, CancelOnDrop> close_answers_{g_cancellable_new()};
  // Key presses (modifiers alone not counted) the view took since the page began to load.
  std::uint64_t key_presses_ = 0;
};

}  // namespace korvel::shell
