#include "platform/http.hpp"

#include <curl/curl.h>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

namespace korvel::platform {

namespace {

struct CurlHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// libcurl's global set-up is not thread-safe on its own; it is done once per process.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

struct Exchange {
  std::string body;
  std::size_t max_body_bytes = SIZE_MAX;
  bool body_too_large = false;
  long head_status = 0;
  bool head_seen = false;
};

// Returning less than it was given makes libcurl end the transfer with a write error.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::size_t bytes = size * count;
  if (bytes > exchange->max_body_bytes - exchange->body.size()) {
    exchange->body_too_large = true;
    return 0;
  }
  // A bounded body gets its whole room at once: pages not written to cost no memory, and the
  // body is never copied while it grows, so memory stays near the bound.
  std::string& body = exchange->body;
  if (body.empty() && exchange->max_body_bytes != SIZE_MAX) body.reserve(exchange->max_body_bytes);
  body.append(data, bytes);
  return bytes;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    long status = 0;
    if (auto space = line.find(' '); space != std::string_view::npos)
      std::from_chars(line.data() + space + 1, line.data() + line.size(), status);
    exchange->head_status = status;
  } else if ((line == "\r\n" || line == "\n") && exchange->head_status >= 200) {
    // The blank line that ends a final (not 1xx) response head.
    exchange->head_seen = true;
  }
  return size * count;
}

std::optional<std::string> env_value(const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    const char* value = std::getenv(name);
    if (value && *value) return std::string(value);
  }
  return std::nullopt;
}

// The proxy for the URL's scheme from the standard variables, both spellings; libcurl by itself
// reads only the lower-case HTTP variable.
void apply_proxy(CURL* curl, const std::string& url) {
  bool https = url.size() >= 8 && curl_strnequal(url.c_str(), "https://", 8);
  auto proxy =
      https ? env_value("https_proxy", "HTTPS_PROXY") : env_value("http_proxy", "HTTP_PROXY");
  if (!proxy) proxy = env_value("all_proxy", "ALL_PROXY");
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
  if (auto no_proxy = env_value("no_proxy", "NO_PROXY"))
    curl_easy_setopt(curl, CURLOPT_NOPROXY, no_proxy->c_str());
}

std::string describe(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail && *detail) {
    text += ": ";
    text += detail;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  }
  return text;
}

}  // namespace

bool is_valid_header_value(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

std::expected<HttpResponse, HttpError> http_post(const HttpRequest& request) {
  if (!curl_ready())
    return std::unexpected(HttpError{HttpStage::Client, "curl_global_init failed"});
  CurlHandle curl(curl_easy_init());
  if (!curl) return std::unexpected(HttpError{HttpStage::Client, "curl_easy_init failed"});

  // A header value holding a line break would split into further headers: it is refused.
  for (const auto& [name, value] : request.headers)
    if (!is_valid_header_value(value))
      return std::unexpected(
          HttpError{HttpStage::Send, "invalid header value for \"" + name + "\""});

  CurlList headers;
  auto add_header = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next) {
      (void)headers.release();
      headers.reset(next);
    }
    return next != nullptr;
  };
  for (const auto& [name, value] : request.headers)
    if (!add_header(name + ": " + value))
      return std::unexpected(HttpError{HttpStage::Client, "out of memory"});
  // No "Expect: 100-continue" round trip for larger bodies.
  if (!add_header("Expect:")) return std::unexpected(HttpError{HttpStage::Client, "out of memory"});

  Exchange exchange;
  exchange.max_body_bytes = request.max_body_bytes;
  char detail[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // called from worker threads
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &exchange);
  // A declared length past the bound is refused before any of the body is read.
  if (request.max_body_bytes < static_cast<std::size_t>(INT64_MAX))
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
  apply_proxy(c, request.url);

  CURLcode code = curl_easy_perform(c);
  if (exchange.body_too_large || code == CURLE_FILESIZE_EXCEEDED)
    return std::unexpected(HttpError{HttpStage::BodyTooLarge, describe(code, detail)});
  if (code != CURLE_OK) {
    HttpStage stage = exchange.head_seen ? HttpStage::Read : HttpStage::Send;
    return std::unexpected(HttpError{stage, describe(code, detail)});
  }
  HttpResponse response;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(exchange.body);
  return response;
}

}  // namespace korvel::platform
