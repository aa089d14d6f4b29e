#include "figma/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "figma/ascii_text.h"
#include "figma/text_decoding.h"

namespace tessary::figma {
namespace {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

std::string_view trim_ows(std::string_view text) { return trim_blanks(text, " \t\r\n"); }

struct Transfer {
  std::string body_bytes;
  size_t most_body_bytes = 0;
  std::vector<std::pair<std::string, std::string>> headers;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->most_body_bytes > 0 && transfer->body_bytes.size() + size * count > transfer->most_body_bytes) {
    return 0;  // libcurl ends the transfer with a write error
  }
  transfer->body_bytes.append(data, size * count);
  return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim (1xx) answer's headers do not belong to the final one.
    transfer->headers.clear();
    return size * count;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  std::string name;
  for (char c : trim_ows(line.substr(0, colon))) name += ascii_lower(c);
  transfer->headers.emplace_back(std::move(name), std::string(trim_ows(line.substr(colon + 1))));
  return size * count;
}

// libcurl's error text for a failed call: the detailed error buffer when it says something,
// else the generic text of the code.
std::string curl_error_text(CURLcode code, const char* error_buffer) {
  if (error_buffer[0] != '\0') return error_buffer;
  return curl_easy_strerror(code);
}

void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  std::string wanted;
  for (char c : name) wanted += ascii_lower(c);
  for (const auto& [key, value] : headers) {
    if (key == wanted) return value;
  }
  return std::nullopt;
}

Result<HttpResponse> http_send(const HttpRequest& request) {
  initialise_curl_once();
  CurlEasy curl(curl_easy_init());
  if (!curl) return fail(curl_easy_strerror(CURLE_FAILED_INIT));

  char error_buffer[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.most_body_bytes = request.most_body_bytes;
  CurlList header_list;
  auto append_header = [&header_list](const char* header) {
    curl_slist* head = curl_slist_append(header_list.get(), header);
    if (head == nullptr) return false;  // the old list is untouched and still owned
    (void)header_list.release();        // the same list, now reached through `head`
    header_list.reset(head);
    return true;
  };
  for (const std::string& header : request.headers) {
    if (!append_header(header.c_str())) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  }
  // No "Expect: 100-continue" round trip before a form is sent.
  if (request.post_body && !append_header("Expect:")) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));

  CURL* h = curl.get();
  CURLcode rc = CURLE_OK;
  auto set = [&](auto option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(h, option, value);
  };
  set(CURLOPT_ERRORBUFFER, error_buffer);
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, &transfer);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, &transfer);
  if (header_list) set(CURLOPT_HTTPHEADER, header_list.get());
  if (request.time_limit) set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit->count()));
  if (request.post_body) {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.post_body->size()));
    set(CURLOPT_POSTFIELDS, request.post_body->data());
  }
  if (rc != CURLE_OK) return fail(curl_error_text(rc, error_buffer));

  rc = curl_easy_perform(h);
  // A transfer that did not happen is the network's failure, or the peer's silence.
  if (rc != CURLE_OK) return fail(ErrorKind::kUnreachable, curl_error_text(rc, error_buffer));

  HttpResponse response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.headers = std::move(transfer.headers);
  response.body = request.raw_body
                      ? std::move(transfer.body_bytes)
                      : decode_body_text(transfer.body_bytes, response.header("content-type").value_or(""));
  return response;
}

}  // namespace tessary::figma
