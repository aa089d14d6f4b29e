#include "platform/shell/shell_parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/big_buffer.h"
#include "foundation/json_text.h"
#include "platform/shell/embedded_assets.h"

namespace tessary::shell {
namespace {

// The policy every answer carries, set once by the shell before the page loads.
std::string content_security_policy;

// Answers a scheme request with `body`, which the response owns from here on.
void finish_scheme_request(WebKitURISchemeRequest* request, guint status, const char* reason,
                           const char* content_type, std::string body) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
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

void refuse_request(WebKitURISchemeRequest* request, guint status, const char* reason, std::string text) {
  finish_scheme_request(request, status, reason, "text/plain; charset=utf-8", std::move(text));
}

// A workspace id as the library composes them: letters, digits, '_' and '-'.
bool is_workspace_id(std::string_view id) {
  if (id.empty() || id.size() > 512) return false;
  for (char c : id) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

constexpr std::string_view kSavePath = "/__library/save/";

// A payload to save comes as the body of a POST to tessary://app/__library/save/<workspace>:
// a script message would carry its megabytes as a script string, converted on the way at
// several times the cost. A big payload comes in parts ("?message=<id>&part=<index>&of=<count>")
// sent side by side; the part that completes it carries the answer, the others are only
// acknowledged. The answer is the library's JSON, or its failure as JSON with a failure status.
void on_save_request(Shell* shell, WebKitURISchemeRequest* request, std::string_view path) {
  const gchar* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || std::strcmp(method, "POST") != 0) {
    refuse_request(request, 405, "Method Not Allowed", "The library takes payloads by POST");
    return;
  }
  if (webkit_uri_scheme_request_get_web_view(request) != shell->view || !from_app_page(shell)) {
    refuse_request(request, 403, "Forbidden", "The library is only available to the application's own page");
    return;
  }
  std::string workspace(path.substr(kSavePath.size()));
  if (!is_workspace_id(workspace)) {
    refuse_request(request, 400, "Bad Request", "A save names the workspace to save into");
    return;
  }
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  std::string text;
  bool read = stream != nullptr;
  while (read) {
    // A payload runs to megabytes: the text grows in huge-page-backed steps.
    constexpr gsize kChunk = 1 << 20;
    size_t size = text.size();
    make_room(text, kChunk);
    text.resize(size + kChunk);
    gsize got = 0;
    read = g_input_stream_read_all(stream, text.data() + size, kChunk, &got, nullptr, nullptr);
    text.resize(size + got);
    if (got < kChunk) break;
  }
  if (stream != nullptr) g_object_unref(stream);
  if (!read) {
    refuse_request(request, 400, "Bad Request", "The payload could not be read");
    return;
  }
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  auto address = part_address(uri != nullptr ? uri : "");
  if (!address) {
    refuse_request(request, 400, "Bad Request", address.error());
    return;
  }
  if (auto& part = address.value()) {
    auto whole = shell->save_parts.add(part->id, part->index, part->count, std::move(text));
    if (!whole) {
      refuse_request(request, 400, "Bad Request", whole.error());
      return;
    }
    if (!whole.value()) {
      finish_scheme_request(request, 202, "Accepted", "application/json", "null");
      return;
    }
    text = std::move(*whole.value());
  }
  g_object_ref(request);
  shell->hooks.on_library_save(std::move(text), std::move(workspace), [request](Result<std::string> result) {
    if (result.ok()) {
      finish_scheme_request(request, 200, "OK", "application/json", std::move(result.value()));
    } else {
      finish_scheme_request(request, 422, "Unprocessable Content", "application/json", error_json(result.failure()));
    }
    g_object_unref(request);
  });
}

constexpr std::string_view kThumbnailPath = "/thumbnails/";

// The bytes of a regular file, opened without following a link in its place; nothing for
// anything else (a link, a folder, a device) or a file that cannot be read.
std::optional<std::string> regular_file_bytes(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info{};
  std::optional<std::string> bytes;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 && info.st_size <= (64 << 20)) {
    std::string body(static_cast<size_t>(info.st_size), '\0');
    size_t filled = 0;
    while (filled < body.size()) {
      ssize_t n = ::read(fd, body.data() + filled, body.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      filled += static_cast<size_t>(n);
    }
    body.resize(filled);
    bytes = std::move(body);
  }
  ::close(fd);
  return bytes;
}

// A kept thumbnail, read from its file; the store's names are the only ones it serves.
void on_thumbnail_request(Shell* shell, WebKitURISchemeRequest* request, std::string_view name) {
  auto file = shell->hooks.thumbnail_file ? shell->hooks.thumbnail_file(name) : std::nullopt;
  auto body = file ? regular_file_bytes(*file) : std::nullopt;
  if (!body) {
    finish_scheme_request(request, 404, "Not Found", "text/plain; charset=utf-8", "Not found");
    return;
  }
  finish_scheme_request(request, 200, "OK", "image/jpeg", std::move(*body));
}

}  // namespace

void set_content_security_policy(std::string policy) { content_security_policy = std::move(policy); }

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  if (path != nullptr && std::string_view(path).substr(0, kSavePath.size()) == kSavePath) {
    on_save_request(static_cast<Shell*>(data), request, path);
    return;
  }
  if (path != nullptr && std::string_view(path).starts_with(kThumbnailPath)) {
    on_thumbnail_request(static_cast<Shell*>(data), request, std::string_view(path).substr(kThumbnailPath.size()));
    return;
  }
  auto asset = load_embedded_asset(path != nullptr ? path : "/");
  if (!asset) {
    finish_scheme_request(request, 404, "Not Found", "text/plain; charset=utf-8", "Not found");
    return;
  }
  finish_scheme_request(request, 200, "OK", asset->content_type.c_str(), std::move(asset->body));
}

}  // namespace tessary::shell
