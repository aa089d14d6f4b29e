#include "platform/window_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>

#include "foundation/app_info.h"
#include "foundation/big_buffer.h"
#include "foundation/storage.h"
#include "platform/embedded_assets.h"
#include "platform/message_parts.h"
#include "platform/single_instance.h"
#include "platform/url_opener.h"

namespace tessary {
namespace {

// The GTK window seen through WindowHandle: outer frame in physical pixels.
class GtkWindowHandle final : public WindowHandle {
 public:
  explicit GtkWindowHandle(GtkWindow* window) : window_(window) {}

  std::optional<std::pair<uint32_t, uint32_t>> outer_size() override {
    auto rect = frame();
    if (!rect) return std::nullopt;
    int scale = scale_factor();
    return std::pair<uint32_t, uint32_t>(static_cast<uint32_t>(rect->width * scale),
                                         static_cast<uint32_t>(rect->height * scale));
  }
  std::optional<std::pair<int32_t, int32_t>> outer_position() override {
    auto rect = frame();
    if (!rect) return std::nullopt;
    int scale = scale_factor();
    return std::pair<int32_t, int32_t>(rect->x * scale, rect->y * scale);
  }
  void set_size(uint32_t width, uint32_t height) override {
    int scale = scale_factor();
    gtk_window_resize(window_, std::max(1, static_cast<int>(std::min<uint32_t>(width / scale, G_MAXINT / 2))),
                      std::max(1, static_cast<int>(std::min<uint32_t>(height / scale, G_MAXINT / 2))));
  }
  void set_position(int32_t x, int32_t y) override {
    int scale = scale_factor();
    gtk_window_move(window_, x / scale, y / scale);
  }

 private:
  std::optional<GdkRectangle> frame() {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdk == nullptr) return std::nullopt;
    GdkRectangle rect{};
    gdk_window_get_frame_extents(gdk, &rect);
    return rect;
  }
  int scale_factor() { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_))); }

  GtkWindow* window_;
};

struct Shell {
  ShellOptions options;
  ShellHooks hooks;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  WebKitWebView* view = nullptr;
  GtkWindow* window = nullptr;
  std::unique_ptr<GtkWindowHandle> handle;
  MessageParts save_parts;  // big payloads still arriving part by part
};

// A pending answer to one page message: the reply handle and the page's script context, both
// touched only on the main thread.
struct PendingReply {
  PendingReply(WebKitScriptMessageReply* r, JSCValue* value)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  WebKitScriptMessageReply* reply;
  JSCContext* context;

  // A script string that takes the text over rather than copy it.
  JSCValue* string_of(std::string text) {
    auto* owned = new std::string(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    return value;
  }

  void answer(Result<std::string> result) {
    if (result.ok()) {
      JSCValue* value = string_of(std::move(result).value());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply, result.error().c_str());
    }
  }

  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

ShellReply make_reply(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, value);
  return [pending](Result<std::string> result) { pending->answer(std::move(result)); };
}

std::optional<std::string> message_text(JSCValue* value) {
  if (!jsc_value_is_string(value)) return std::nullopt;
  gchar* text = jsc_value_to_string(value);
  std::string copy(text);
  g_free(text);
  return copy;
}

// The JSON object a page message carries, or a discarded value when it is not one.
nlohmann::json message_json(JSCValue* value) {
  auto text = message_text(value);
  return text ? nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false) : nlohmann::json();
}

bool from_app_page(Shell* shell) {
  const gchar* uri = webkit_web_view_get_uri(shell->view);
  return uri != nullptr && std::strncmp(uri, "tessary://app/", 14) == 0;
}

gboolean on_command_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  ShellReply answer = make_reply(value, reply);
  if (!from_app_page(shell)) {
    answer(fail("The native commands are only available to the application's own page"));
    return TRUE;
  }
  nlohmann::json message = message_json(value);
  if (!message.is_object() || !message.contains("command") || !message["command"].is_string()) {
    answer(fail("A command call must be a JSON text {\"command\":…, \"args\":{…}}"));
    return TRUE;
  }
  std::string args = message.contains("args") ? message["args"].dump() : "{}";
  shell->hooks.on_command(message["command"].get<std::string>(), args, std::move(answer));
  return TRUE;
}

// A page message carrying a JSON object for one of the shell's services, answered by `body`;
// refused unless it comes from the application's own page.
template <typename Body>
gboolean answer_app_page(JSCValue* value, WebKitScriptMessageReply* reply, gpointer data, const char* service,
                         Body body) {
  auto* shell = static_cast<Shell*>(data);
  ShellReply answer = make_reply(value, reply);
  if (!from_app_page(shell)) {
    answer(fail(std::string("The ") + service + " is only available to the application's own page"));
  } else {
    answer(body(*shell, message_json(value)));
  }
  return TRUE;
}

gboolean on_open_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                         gpointer data) {
  return answer_app_page(value, reply, data, "URL opener", [](Shell& shell, const nlohmann::json& message) {
    if (!message.is_object() || !message.contains("url") || !message["url"].is_string()) {
      return Result<std::string>(fail("The URL opener expects {\"url\": \"https://…\"}"));
    }
    auto opened = open_url(message["url"].get<std::string>(), shell.options.allow_loopback_links);
    return opened ? Result<std::string>(std::string("null")) : Result<std::string>(fail(opened.error()));
  });
}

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
// acknowledged. The answer is the library's JSON, or its error text with a failure status.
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
      refuse_request(request, 422, "Unprocessable Content", result.error());
    }
    g_object_unref(request);
  });
}

constexpr std::string_view kThumbnailPath = "/thumbnails/";

// A kept thumbnail, read from its file; the store's names are the only ones it serves.
void on_thumbnail_request(Shell* shell, WebKitURISchemeRequest* request, std::string_view name) {
  auto file = shell->hooks.thumbnail_file ? shell->hooks.thumbnail_file(name) : std::nullopt;
  gchar* contents = nullptr;
  gsize length = 0;
  if (!file || !g_file_get_contents(file->c_str(), &contents, &length, nullptr)) {
    finish_scheme_request(request, 404, "Not Found", "text/plain; charset=utf-8", "Not found");
    return;
  }
  std::string body(contents, length);
  g_free(contents);
  finish_scheme_request(request, 200, "OK", "image/jpeg", std::move(body));
}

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

gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (shell->hooks.on_window_event) shell->hooks.on_window_event(*shell->handle);
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (shell->hooks.on_window_event) shell->hooks.on_window_event(*shell->handle);
  return FALSE;  // the close goes on
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Shell*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kProductName);
  webkit_application_info_set_version(info, 0, 1, 11);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

// The window shows the application's own page and nothing else. WebKit loads whatever is
// dropped on a view, a link or a file, and nothing in the window leads back: so any other
// navigation, and any new window, is refused. (Links to the web open in the browser through
// the URL opener.)
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's own handling
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (is_app_navigation(uri != nullptr ? uri : "")) return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The page (or an automation session) asked to close the window: the same close request as the
// window manager's, so the window state is saved once more first.
void on_view_close(WebKitWebView*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (shell->hooks.on_window_event) shell->hooks.on_window_event(*shell->handle);
  gtk_widget_destroy(GTK_WIDGET(shell->window));
}

// A page that starts loading afresh will send none of what the last one left half-sent.
void on_page_load_started(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_STARTED) return;
  static_cast<Shell*>(data)->save_parts.clear();
}

// With TESSARY_REPORT_PAGE_LOAD set, prints "page-loaded" once the interface page has loaded
// (start-up benchmarks watch for it).
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::puts("page-loaded");
  std::fflush(stdout);
}

void register_handler(Shell* shell, const char* name, GCallback callback) {
  webkit_user_content_manager_register_script_message_handler_with_reply(shell->content, name, nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + name;
  g_signal_connect(shell->content, signal.c_str(), callback, shell);
}

}  // namespace

ShellOptions parse_shell_options(int argc, char** argv) {
  ShellOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    if (std::strcmp(argv[i], "--allow-loopback-links") == 0) options.allow_loopback_links = true;
  }
  const char* compositing = std::getenv("TESSARY_GPU_COMPOSITING");
  options.gpu_compositing = compositing == nullptr || std::strcmp(compositing, "0") != 0;
  return options;
}

int run_window_shell(int argc, char** argv, const ShellOptions& options, ShellHooks hooks) {
  gtk_init(&argc, &argv);
  auto shell = std::make_unique<Shell>();
  shell->options = options;
  shell->hooks = std::move(hooks);

  std::string data_dir = (app_config_dir() / "webview").string();
  std::string cache_dir = (app_config_dir() / "webview-cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  shell->context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(shell->context, "tessary", on_app_scheme, shell.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "tessary");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tessary");
  if (options.automation) {
    webkit_web_context_set_automation_allowed(shell->context, TRUE);
    g_signal_connect(shell->context, "automation-started", G_CALLBACK(on_automation_started), shell.get());
  }

  shell->content = webkit_user_content_manager_new();
  std::string marker = std::string("window.__TESSARY_SHELL__ = Object.freeze({ version: \"") + kProductVersion +
                       "\", automation: " + (options.automation ? "true" : "false") + " });";
  WebKitUserScript* script = webkit_user_script_new(marker.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(shell->content, script);
  webkit_user_script_unref(script);
  register_handler(shell.get(), "tessary", G_CALLBACK(on_command_message));
  register_handler(shell.get(), "tessary_open", G_CALLBACK(on_open_message));

  shell->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell->context,
                                             "user-content-manager", shell->content, "is-controlled-by-automation",
                                             options.automation ? TRUE : FALSE, nullptr));
  if (!options.gpu_compositing) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(shell->view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(shell->view, "close", G_CALLBACK(on_view_close), shell.get());
  g_signal_connect(shell->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(shell->view, "load-changed", G_CALLBACK(on_page_load_started), shell.get());
  if (const char* report = std::getenv("TESSARY_REPORT_PAGE_LOAD"); report != nullptr && report[0] == '1') {
    g_signal_connect(shell->view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  }

  shell->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(shell->window, kProductName);
  gtk_window_set_default_size(shell->window, kInitialWidth, kInitialHeight);
  GdkGeometry limits{};
  limits.min_width = kMinWidth;
  limits.min_height = kMinHeight;
  gtk_window_set_geometry_hints(shell->window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(shell->window), GTK_WIDGET(shell->view));
  shell->handle = std::make_unique<GtkWindowHandle>(shell->window);
  g_signal_connect(shell->window, "configure-event", G_CALLBACK(on_configure), shell.get());
  g_signal_connect(shell->window, "delete-event", G_CALLBACK(on_delete), shell.get());
  g_signal_connect(shell->window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  when_launched_again([window = shell->window] { gtk_window_present(window); });
  gtk_widget_realize(GTK_WIDGET(shell->window));
  if (shell->hooks.on_main_window_created) shell->hooks.on_main_window_created(*shell->handle);
  webkit_web_view_load_uri(shell->view, kAppIndexUrl);
  gtk_widget_show_all(GTK_WIDGET(shell->window));
  gtk_widget_grab_focus(GTK_WIDGET(shell->view));

  gtk_main();
  // The process ends right after; the service threads end with it.
  shell.release();  // NOLINT(bugprone-unused-return-value): GTK may still reference the shell during exit
  return 0;
}

}  // namespace tessary
