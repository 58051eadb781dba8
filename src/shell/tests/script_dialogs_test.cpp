// The page's alert, confirm and prompt in a real GTK window with a real web view (not driven by
// WebDriver, whose session answers them itself): each is a dialog titled as the program's window,
// transient for it, and answers the page as the user chose.
#include "shell/script_dialogs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace korvel::shell {
namespace {

using Clock = std::chrono::steady_clock;

class ScriptDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, "Korvel");
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    present_script_dialogs_as_own(view_, [this] { return language_; });
    gtk_widget_show_all(GTK_WIDGET(window_));
  }
  void TearDown() override {
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  }

  // Runs the main loop until `done` holds or ten seconds have passed.
  template <typename Done>
  bool run_until(Done done) {
    auto until = Clock::now() + std::chrono::seconds(10);
    while (!done() && Clock::now() < until) g_main_context_iteration(nullptr, FALSE);
    return done();
  }

  // The message dialog shown now, if any.
  static GtkWindow* shown_dialog() {
    GList* all = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* item = all; item; item = item->next)
      if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
        found = GTK_WINDOW(item->data);
    g_list_free(all);
    return found;
  }

  // Loads a page whose script sets the document title to what `call` answers.
  void load(const std::string& call) {
    std::string html = "<script>setTimeout(() => { document.title = 'answer:' + String(" + call +
                       ") }, 0)</script>";
    webkit_web_view_load_html(view_, html.c_str(), "about:blank");
  }

  std::string page_title() const {
    const char* title = webkit_web_view_get_title(view_);
    return title ? title : "";
  }

  // Answered to the dialogs as the interface language.
  std::string language_ = "zh";
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

TEST_F(ScriptDialogs, AreTitledAsTheWindowAndStillAnswerThePage) {
  struct Case {
    const char* call;
    int response;
    const char* answer;
  };
  for (const Case& c : {Case{"alert('Saved elsewhere')", GTK_RESPONSE_CLOSE, "answer:undefined"},
                        Case{"confirm('Delete it?')", GTK_RESPONSE_OK, "answer:true"},
                        Case{"confirm('Delete it?')", GTK_RESPONSE_CANCEL, "answer:false"},
                        Case{"prompt('Name?', 'Plan')", GTK_RESPONSE_OK, "answer:Plan"}}) {
    SCOPED_TRACE(c.call);
    load(c.call);
    ASSERT_TRUE(run_until([] { return shown_dialog() != nullptr; }));
    GtkWindow* dialog = shown_dialog();
    EXPECT_STREQ(gtk_window_get_title(dialog), "Korvel");
    EXPECT_EQ(gtk_window_get_transient_for(dialog), window_);
    gtk_dialog_response(GTK_DIALOG(dialog), c.response);
    ASSERT_TRUE(run_until([&] { return page_title() == c.answer; })) << page_title();
    ASSERT_TRUE(run_until([] { return shown_dialog() == nullptr; }));
  }
}

TEST_F(ScriptDialogs, ButtonsAreInTheInterfaceLanguageOfTheMomentTheyOpen) {
  struct Case {
    const char* language;
    const char* call;
    int response;
    const char* label;
  };
  auto label = [](GtkWindow* dialog, int response) -> std::string {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
    return button ? gtk_button_get_label(GTK_BUTTON(button)) : "(none)";
  };
  for (const Case& c : {Case{"zh", "confirm('Delete it?')", GTK_RESPONSE_CANCEL, "取消"},
                        Case{"zh", "prompt('Name?', 'Plan')", GTK_RESPONSE_OK, "确定"},
                        Case{"zh", "alert('Saved')", GTK_RESPONSE_CLOSE, "关闭"},
                        Case{"en", "confirm('Delete it?')", GTK_RESPONSE_CANCEL, "_Cancel"},
                        Case{"en", "prompt('Name?', 'Plan')", GTK_RESPONSE_OK, "_OK"},
                        Case{"en", "alert('Saved')", GTK_RESPONSE_CLOSE, "_Close"}}) {
    SCOPED_TRACE(std::string(c.language) + " " + c.call);
    language_ = c.language;
    load(c.call);
    ASSERT_TRUE(run_until([] { return shown_dialog() != nullptr; }));
    GtkWindow* dialog = shown_dialog();
    EXPECT_EQ(label(dialog, c.response), c.label);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(run_until([] { return shown_dialog() == nullptr; }));
  }
}

}  // namespace
}  // namespace korvel::shell
