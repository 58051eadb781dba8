// The two schemes of the web view: the page's own files, decompressed from the embedded table
// and sent under the content-security policy, and "kvlasset", answered by the backend.
#include <brotli/decode.h>
#include <fmt/format.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cstring>

#include "commands/assets.hpp"
#include "embedded_assets.hpp"
#include "shell.hpp"

namespace korvel::shell {

namespace {

// The dot is part of each extension, so "/app.mjs" does not match ".js" and the order of the table
// does not matter. The comparison is case-sensitive: "/A.PNG" is sent as application/octet-stream.
std::string_view media_type(std::string_view path) {
  struct Entry {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Entry kTypes[] = {
      {".html", "text/html"},       {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},         {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},        {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},        {".webp", "image/webp"},       {".ico", "image/x-icon"},
      {".woff", "font/woff"},       {".woff2", "font/woff2"},      {".ttf", "font/ttf"},
      {".otf", "font/otf"},         {".wasm", "application/wasm"}, {".txt", "text/plain"},
      {".map", "application/json"},
  };
  for (const auto& e : kTypes)
    if (path.ends_with(e.extension)) return e.type;
  return "application/octet-stream";
}

// Compares whole type names for JSON and SVG, so it must be asked before a charset is appended.
bool is_text(std::string_view type) {
  return type.starts_with("text/") || type == "application/json" || type == "image/svg+xml";
}

// The match is exact, leading slash included, as serve_app_file passes paths like "/index.html".
const EmbeddedFile* find_embedded(std::string_view path) {
  for (const auto& file : embedded_files())
    if (file.path == path) return &file;
  return nullptr;
}

std::optional<std::vector<std::uint8_t>> decompress(const EmbeddedFile& file) {
  std::vector<std::uint8_t> out(file.size);
  // Goes in as the room in the buffer and comes back as the bytes written. A stream that is too
  // long fails in the decoder, and one that is too short is caught by comparing with file.size.
  size_t size = out.size();
  if (BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &size, out.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != file.size)
    return std::nullopt;
  return out;
}

// Sends a response; the body is copied into the stream WebKit reads.
void finish(WebKitURISchemeRequest* request, int status, std::string_view content_type,
            const std::vector<std::pair<std::string, std::string>>& headers,
            const std::vector<std::uint8_t>& body) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // Each unref in this function gives up only our own reference: the stream keeps the bytes, and
  // the response keeps the stream.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  if (!content_type.empty()) {
    // A string_view need not end in a null character, which the C call requires.
    std::string type(content_type);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
  }
  SoupMessageHeaders* soup = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers)
    soup_message_headers_append(soup, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, soup);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Header names are compared without case. The lengths are compared first, since the prefix
// comparison alone would accept a longer name with the same beginning.
bool has_header(const std::vector<std::pair<std::string, std::string>>& headers,
                std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) {
    return h.first.size() == name.size() &&
           g_ascii_strncasecmp(h.first.c_str(), name.data(), name.size()) == 0;
  });
}

}  // namespace

void Shell::serve_app_file(WebKitURISchemeRequest* request) {
  // Set up before the lookup so that the 404 answer carries the policy too.
  std::vector<std::pair<std::string, std::string>> headers{
      {"Content-Security-Policy", context_.csp},
  };
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path && *raw_path ? raw_path : "/";
  if (path == "/") path = "/index.html";
  // The path alone does not show which host was asked for, so the full address is checked. The
  // slash after the origin keeps out a longer host name that merely begins the same way.
  const EmbeddedFile* file =
      uri && std::string_view(uri).starts_with(fmt::format("{}/", kAppOrigin)) ? find_embedded(path)
                                                                               : nullptr;
  // A file that does not decompress to its recorded size is answered like a missing one, with 404.
  auto body = file ? decompress(*file) : std::nullopt;
  if (!body) {
    finish(request, 404, "text/plain", headers, {});
    return;
  }
  // Taken from the rewritten path, so a request for "/" is typed as "/index.html" and becomes
  // "text/html; charset=utf-8".
  std::string type(media_type(path));
  if (is_text(type)) type += "; charset=utf-8";
  headers.emplace_back("Content-Type", type);
  finish(request, 200, type, headers, *body);
}

// Status, headers and body come from the backend as they are; only the cross-origin header is
// added, and only when the backend has not set its own.
void Shell::serve_asset(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  AssetResponse answer = serve_vault_asset(app_, uri ? uri : "");
  // The page's fetch of a kvlasset address is cross-origin; images work either way.
  if (!has_header(answer.headers, "Access-Control-Allow-Origin"))
    answer.headers.emplace_back("Access-Control-Allow-Origin", "*");
  // finish takes the type apart from the headers. If several are present the last one counts; with
  // none it stays empty and finish leaves the type unset.
  std::string type;
  for (const auto& [name, value] : answer.headers)
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) type = value;
  finish(request, answer.status, type, answer.headers, answer.body);
}

}  // namespace korvel::shell
