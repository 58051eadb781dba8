#include "ui_thread.hpp"

#include <glib.h>

#include <memory>

namespace korvel::shell {

namespace {

using Job = std::function<void()>;

gboolean run_job(gpointer data) {
  (*static_cast<Job*>(data))();
  return G_SOURCE_REMOVE;
}

void free_job(gpointer data) {
  std::unique_ptr<Job>(static_cast<Job*>(data)).reset();
}

}  // namespace

void UiThread::post(Job job) const {
  // An idle source of the default context runs only inside the loop, never on the caller's
  // thread (g_main_context_invoke would run it here when nobody owns the context).
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_job, std::make_unique<Job>(std::move(job)).release(), free_job);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace korvel::shell
