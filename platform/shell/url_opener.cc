/*
 * Decides which addresses may leave the app and hands them to the user's browser. open_url runs
 * check_openable_url first, so a refused link starts no program. It then either spawns the command
 * in $BROWSER or asks GIO for the default handler, and both ways drop the variables listed by
 * variables_set_for_webkit.
 */
#include "platform/shell/url_opener.h"

#include <gio/gio.h>

#include <cctype>
#include <cstdlib>
#include <memory>

#include "platform/shell/webkit_environment.h"

namespace tessary {
namespace {
// Only `text` is lowercased, so `prefix` must be given in lower case or it never matches.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
}  // namespace

Status check_openable_url(std::string_view url, bool allow_loopback_http) {
  for (unsigned char c : url) {
    // The unsigned type keeps UTF-8 bytes from 0x80 up out of this range; as negative chars they
    // would be refused.
    if (c <= 0x20 || c == 0x7f) return fail("Refusing to open a link with spaces or control characters");
  }
  if (starts_with_ci(url, "https://") && url.size() > 8) return ok_status();
  if (allow_loopback_http && starts_with_ci(url, "http://127.0.0.1:")) return ok_status();
  return fail("Only secure web addresses (https://) can be opened: " + std::string(url));
}

bool is_app_navigation(std::string_view uri) { return uri.starts_with("tessary://app/") || uri == "about:blank"; }

Status open_url(const std::string& url, bool allow_loopback_http) {
  if (auto checked = check_openable_url(url, allow_loopback_http); !checked) return checked;
  GError* raw_error = nullptr;
  // The browser gets the user's environment, without what the app set for its own WebKit.
  if (const char* browser = std::getenv("BROWSER"); browser != nullptr && browser[0] != '\0') {
    // The link is one argument of its own: it can never become part of the command line.
    gchar* argv[] = {const_cast<gchar*>(browser), const_cast<gchar*>(url.c_str()), nullptr};
    gchar** environment = g_get_environ();
    // g_environ_unsetenv may change the list it is given, so only the returned pointer is used
    // afterwards.
    for (const auto& name : variables_set_for_webkit()) environment = g_environ_unsetenv(environment, name.c_str());
    // The whole of $BROWSER is taken as one program name, looked up in PATH. Success means the
    // process started, not that the page opened.
    bool started =
        g_spawn_async(nullptr, argv, environment, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &raw_error);
    g_strfreev(environment);
    if (!started) {
      GErrorPtr error(raw_error);
      return fail(std::string("Could not start the browser: ") + error->message);
    }
    return ok_status();
  }
  GAppLaunchContext* launch = g_app_launch_context_new();
  for (const auto& name : variables_set_for_webkit()) g_app_launch_context_unsetenv(launch, name.c_str());
  bool launched = g_app_info_launch_default_for_uri(url.c_str(), launch, &raw_error);
  g_object_unref(launch);
  if (!launched) {
    GErrorPtr error(raw_error);
    return fail(std::string("Could not open the link: ") + (error ? error->message : "unknown error"));
  }
  return ok_status();
}

}  // namespace tessary
