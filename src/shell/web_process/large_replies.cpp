// Loaded by WebKit into the web process of the program's view. Large call replies do not fit
// the script message reply cheaply (a 13 MB string is copied and converted several times on
// its way), so the shell keeps them and answers the page with a one-time token instead. This
// module gives the page script one function, take(token, resolve, reject): it asks the view
// for the reply of that token, receives it as a sealed memory file and parses the envelope
// straight into a value of the page, without a JS string in between. Large calls (a write of a
// long note) go the other way alike: postCall(text, texts, resolve, reject) hands the call's text
// and after it the long texts taken out of its arguments (an array of strings, sent as UTF-8, or of
// their UTF-8 bytes as Uint8Arrays) to
// the view in a sealed memory file instead of the script message, whose text the view would turn
// into a string of its own JS context and then copy out again; resolve receives the answer's
// envelope text.
#include <errno.h>
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Names shared with the shell (src/shell/large_reply.hpp holds the other side).
constexpr const char* kTakeFunction = "__korvelTakeReply";
constexpr const char* kTakeMessage = "korvel-take-reply";
constexpr const char* kPostFunction = "__korvelPostCall";
constexpr const char* kCallMessage = "korvel-large-call";

WebKitWebExtension* g_extension = nullptr;

struct Pending {
  JSCValue* resolve;
  JSCValue* reject;
};

void settle(Pending* pending, JSCValue* value, const std::string& error) {
  if (value) {
    if (JSCValue* r = jsc_value_function_call(pending->resolve, JSC_TYPE_VALUE, value, G_TYPE_NONE))
      g_object_unref(r);
  } else if (JSCValue* r = jsc_value_function_call(pending->reject, G_TYPE_STRING, error.c_str(),
                                                   G_TYPE_NONE)) {
    g_object_unref(r);
  }
  g_object_unref(pending->resolve);
  g_object_unref(pending->reject);
  delete pending;
}

// Maps the memory file (its text ends in a NUL) and parses it in the page's context.
JSCValue* parse_reply(JSCContext* context, int fd, std::string& error) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size < 1) {
    error = "the large reply is empty";
    return nullptr;
  }
  auto size = static_cast<size_t>(info.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (map == MAP_FAILED) {
    error = "the large reply cannot be read";
    return nullptr;
  }
  const char* text = static_cast<const char*>(map);
  JSCValue* value = nullptr;
  if (text[size - 1] != '\0') {
    error = "the large reply is cut short";
  } else {
    value = jsc_value_new_from_json(context, text);
    if (JSCException* exception = jsc_context_get_exception(context)) {
      error = jsc_exception_get_message(exception) ? jsc_exception_get_message(exception)
                                                   : "the large reply is not valid JSON";
      jsc_context_clear_exception(context);
      if (value) g_object_unref(value);
      value = nullptr;
    } else if (!value) {
      error = "the large reply is not valid JSON";
    }
  }
  ::munmap(map, size);
  return value;
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* failure = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &failure);
  if (!reply) {
    std::string error = failure ? failure->message : "no answer";
    if (failure) g_error_free(failure);
    settle(pending, nullptr, "the large reply is unavailable: " + error);
    return;
  }
  GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
  std::string error;
  JSCValue* value = nullptr;
  if (fds && g_unix_fd_list_get_length(fds) == 1) {
    int fd = g_unix_fd_list_get(fds, 0, nullptr);  // a duplicate of our own
    if (fd >= 0) {
      value = parse_reply(jsc_value_get_context(pending->resolve), fd, error);
      ::close(fd);
    } else {
      error = "the large reply cannot be read";
    }
  } else {
    // The shell refused the token: its reason is the message's parameter.
    GVariant* params = webkit_user_message_get_parameters(reply);
    error = params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)
                ? g_variant_get_string(params, nullptr)
                : "the large reply is unavailable";
  }
  g_object_unref(reply);
  settle(pending, value, error);
  if (value) g_object_unref(value);
}

void take(const char* token, JSCValue* resolve, JSCValue* reject, gpointer page_id) {
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, GPOINTER_TO_SIZE(page_id));
  if (!token || !jsc_value_is_function(resolve) || !jsc_value_is_function(reject)) return;
  auto* pending = new Pending{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
  if (!page) {
    settle(pending, nullptr, "the large reply is unavailable: the page is gone");
    return;
  }
  WebKitUserMessage* message = webkit_user_message_new(kTakeMessage, g_variant_new_string(token));
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, pending);
}

// Writes all of `size` bytes at `data` to `fd`; false when a write fails.
bool write_all(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A sealed memory file holding the call's text and after it the bytes of each of `texts`; -1
// when none can be made.
int sealed_call(const char* text, const std::vector<GBytes*>& texts) {
  int fd = ::memfd_create("korvel-call", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  bool written = write_all(fd, text, std::strlen(text));
  for (GBytes* bytes : texts) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    written = written && write_all(fd, data, size);
  }
  if (!written ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The bytes of a Uint8Array, copied; null for any other value.
GBytes* uint8_array_bytes(JSCValue* value) {
  if (!jsc_value_is_typed_array(value) ||
      jsc_value_typed_array_get_type(value) != JSC_TYPED_ARRAY_UINT8)
    return nullptr;
  gsize length = 0;
  const void* data = jsc_value_typed_array_get_data(value, &length);
  return g_bytes_new(length > 0 ? data : nullptr, length);
}

// The UTF-8 bytes of each item of the array `texts`: of a string (with any NUL character it
// holds, where a C string would end), or the bytes of a Uint8Array the page encoded already
// (encoding a long text here holds the page's thread); false when an item is neither. The shell
// checks that the bytes are UTF-8 either way.
bool text_bytes(JSCValue* texts, std::vector<GBytes*>& out) {
  if (!jsc_value_is_array(texts)) return false;
  JSCValue* length_value = jsc_value_object_get_property(texts, "length");
  const gint32 length = jsc_value_to_int32(length_value);
  g_object_unref(length_value);
  for (gint32 i = 0; i < length; ++i) {
    JSCValue* item = jsc_value_object_get_property_at_index(texts, static_cast<guint>(i));
    GBytes* bytes =
        jsc_value_is_string(item) ? jsc_value_to_string_as_bytes(item) : uint8_array_bytes(item);
    g_object_unref(item);
    if (!bytes) return false;
    out.push_back(bytes);
  }
  return true;
}

void on_call_answer(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* failure = nullptr;
  WebKitUserMessage* answer =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &failure);
  if (!answer) {
    std::string error = failure ? failure->message : "no answer";
    if (failure) g_error_free(failure);
    settle(pending, nullptr, "the call was not answered: " + error);
    return;
  }
  GVariant* params = webkit_user_message_get_parameters(answer);
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) {
    JSCValue* envelope = jsc_value_new_string(jsc_value_get_context(pending->resolve),
                                              g_variant_get_string(params, nullptr));
    settle(pending, envelope, "");
    g_object_unref(envelope);
  } else {
    settle(pending, nullptr, "the call was not answered");
  }
  g_object_unref(answer);
}

// Sends the call with its long texts beside it; false (and nothing sent) when it cannot go this
// way. The message's parameter gives the length of the call's text and of each text after it.
gboolean post_call(const char* text, JSCValue* texts, JSCValue* resolve, JSCValue* reject,
                   gpointer page_id) {
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, GPOINTER_TO_SIZE(page_id));
  if (!page || !text || !jsc_value_is_function(resolve) || !jsc_value_is_function(reject))
    return FALSE;
  std::vector<GBytes*> bytes;
  int fd = text_bytes(texts, bytes) ? sealed_call(text, bytes) : -1;
  std::vector<guint64> lengths;
  for (GBytes* b : bytes) {
    lengths.push_back(g_bytes_get_size(b));
    g_bytes_unref(b);
  }
  if (fd < 0) return FALSE;
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // the list owns the file now
  GVariant* sizes = lengths.empty()
                        ? g_variant_new_array(G_VARIANT_TYPE_UINT64, nullptr, 0)
                        : g_variant_new_fixed_array(G_VARIANT_TYPE_UINT64, lengths.data(),
                                                    lengths.size(), sizeof(guint64));
  GVariant* params = g_variant_new("(t@at)", static_cast<guint64>(std::strlen(text)), sizes);
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(kCallMessage, params, fds);
  g_object_unref(fds);
  auto* pending = new Pending{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
  webkit_web_page_send_message_to_view(page, message, nullptr, on_call_answer, pending);
  return TRUE;
}

// Every new document of a main frame gets the functions, before any of its scripts run; the
// page script takes them away from the window at once.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function(
      context, kTakeFunction, G_CALLBACK(take),
      GSIZE_TO_POINTER(static_cast<gsize>(webkit_web_page_get_id(page))), nullptr, G_TYPE_NONE, 3,
      G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  JSCValue* post = jsc_value_new_function(
      context, kPostFunction, G_CALLBACK(post_call),
      GSIZE_TO_POINTER(static_cast<gsize>(webkit_web_page_get_id(page))), nullptr, G_TYPE_BOOLEAN,
      4, G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, kTakeFunction, JSC_VALUE_PROPERTY_CONFIGURABLE,
                                        function);
  jsc_value_object_define_property_data(global, kPostFunction, JSC_VALUE_PROPERTY_CONFIGURABLE,
                                        post);
  g_object_unref(global);
  g_object_unref(function);
  g_object_unref(post);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
