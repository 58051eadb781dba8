#pragma once
// A blocking HTTP POST over libcurl (TLS through OpenSSL, the system's certificate store, proxies
// from the standard environment variables). One client per call: nothing is shared.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace korvel::platform {

struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds timeout{120'000};
  // The most body bytes taken in; a reply that declares or sends more is abandoned at once.
  std::size_t max_body_bytes = SIZE_MAX;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Where an exchange failed: the client could not be made, the request or the response head did
// not get through, the body could not be read after the head arrived, or it was longer than the
// request's bound.
enum class HttpStage { Client, Send, Read, BodyTooLarge };

struct HttpError {
  HttpStage stage;
  std::string cause;
};

// True when `value` may travel as a header value: no control character other than tab.
bool is_valid_header_value(std::string_view value);

std::expected<HttpResponse, HttpError> http_post(const HttpRequest& request);

}  // namespace korvel::platform
