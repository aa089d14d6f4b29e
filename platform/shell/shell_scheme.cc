#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/big_buffer.h"
#include "platform/shell/embedded_assets.h"
#include "platform/shell/shell_parts.h"

namespace tessary::shell {
namespace {

// The policy every answer carries, set once by the shell before the page loads.
std::string content_security_policy;

// Answers a scheme request with `body`, which the response owns from here on.
void finish_scheme_request(WebKitURISchemeRequest* request, guint status, const char* reason, const char* content_type,
                           std::string body) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  if (!content_security_policy.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers over
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void answer_not_found(WebKitURISchemeRequest* request) {
  finish_scheme_request(request, 404, "Not Found", "text/plain; charset=utf-8", "Not found");
}

// The whole body of a request, read in big steps: a payload runs to megabytes, and the text
// grows in huge-page-backed steps. Nothing when it cannot be read.
std::optional<std::string> request_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  std::string text;
  if (stream == nullptr) return text;
  bool read = true;
  while (read) {
    constexpr gsize kChunk = 1 << 20;
    size_t size = text.size();
    make_room(text, kChunk);
    text.resize(size + kChunk);
    gsize got = 0;
    read = g_input_stream_read_all(stream, text.data() + size, kChunk, &got, nullptr, nullptr);
    text.resize(size + got);
    if (got < kChunk) break;
  }
  g_object_unref(stream);
  if (!read) return std::nullopt;
  return text;
}

// Hands a request on one of the app's routes to the app, with its body read whole, and gives the
// app's answer to the page.
void on_route_request(Shell* shell, const SchemeRoute& route, WebKitURISchemeRequest* request, std::string_view path) {
  SchemeRequest asked;
  const gchar* method = webkit_uri_scheme_request_get_http_method(request);
  asked.method = method != nullptr ? method : "GET";
  asked.path = std::string(path);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  std::string_view address = uri != nullptr ? uri : "";
  if (auto mark = address.find('?'); mark != std::string_view::npos)
    asked.query = std::string(address.substr(mark + 1));
  asked.from_app_page = webkit_uri_scheme_request_get_web_view(request) == shell->view && from_app_page(shell);
  auto body = request_body(request);
  if (!body) {
    finish_scheme_request(request, 400, "Bad Request", "text/plain; charset=utf-8",
                          "The request's body could not be read");
    return;
  }
  asked.body = std::move(*body);
  g_object_ref(request);
  route.handle(std::move(asked), [request](SchemeAnswer answer) {
    const char* reason = soup_status_get_phrase(answer.status);
    finish_scheme_request(request, answer.status, reason != nullptr ? reason : "", answer.content_type.c_str(),
                          std::move(answer.body));
    g_object_unref(request);
  });
}

}  // namespace

void set_content_security_policy(std::string policy) { content_security_policy = std::move(policy); }

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const gchar* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string_view path = raw_path != nullptr ? raw_path : "/";
  for (const SchemeRoute& route : shell->hooks.scheme_routes) {
    if (path.starts_with(route.prefix)) {
      on_route_request(shell, route, request, path);
      return;
    }
  }
  auto asset = load_embedded_asset(path);
  if (!asset) {
    answer_not_found(request);
    return;
  }
  finish_scheme_request(request, 200, "OK", asset->content_type.c_str(), std::move(asset->body));
}

}  // namespace tessary::shell
