#include "platform/shell/window_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

#include "foundation/app_info.h"
#include "foundation/storage.h"
#include "platform/desktop/main_thread.h"
#include "platform/desktop/single_instance.h"
#include "platform/shell/shell_parts.h"
#include "platform/shell/url_opener.h"

namespace tessary {
namespace shell {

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

void GtkWindowHandleDeleter::operator()(GtkWindowHandle* handle) const { delete handle; }

}  // namespace shell

namespace {

using shell::GtkWindowHandle;

// The main window once it exists, for present_main_window.
std::atomic<GtkWindow*> main_window{nullptr};
using shell::Shell;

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
  webkit_application_info_set_version(info, kVersionMajor, kVersionMinor, kVersionPatch);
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
  auto* shell = static_cast<Shell*>(data);
  if (shell->hooks.on_page_load_started) shell->hooks.on_page_load_started();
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

// While the page works without a pause, WebKit's collections between frames are all
// young-generation ones and the web process keeps every object that outlived one; without them
// the engine collects as its heap grows, full ones included. A WebKit without the feature is left
// as it is.
void collect_as_the_heap_grows(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::strcmp(webkit_feature_get_identifier(feature), "OpportunisticSweepingAndGarbageCollection") == 0) {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

// The page shows only what is on screen, so its process needs about the same memory however long
// it runs; under continuous work WebKit and malloc keep much of what the page frees. While the
// page holds more than 154 MiB of private memory (it holds 200–245 MiB while busy), WebKit is
// asked every 10 s to drop its caches and compiled code, collect in full and give malloc's free
// pages back; above 102 MiB, caches and free pages only. It never kills the page.
WebKitMemoryPressureSettings* page_memory_settings() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, 1024);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.1);
  webkit_memory_pressure_settings_set_strict_threshold(settings, 0.15);
  webkit_memory_pressure_settings_set_kill_threshold(settings, 0);
  webkit_memory_pressure_settings_set_poll_interval(settings, 10);
  return settings;
}

}  // namespace

void present_main_window() {
  post_to_main_thread([] {
    if (GtkWindow* window = main_window.load()) gtk_window_present(window);
  });
}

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
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitMemoryPressureSettings* pressure = page_memory_settings();
  shell->context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                   "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  shell::set_content_security_policy(options.content_security_policy);
  webkit_web_context_register_uri_scheme(shell->context, "tessary", shell::on_app_scheme, shell.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "tessary");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tessary");
  if (options.automation) {
    webkit_web_context_set_automation_allowed(shell->context, TRUE);
    g_signal_connect(shell->context, "automation-started", G_CALLBACK(on_automation_started), shell.get());
  }

  shell->content = webkit_user_content_manager_new();
  std::string marker = std::string("window.__TESSARY_SHELL__ = Object.freeze(Object.assign({ version: \"") +
                       kProductVersion + "\", automation: " + (options.automation ? "true" : "false") + " }, " +
                       (options.page_info.empty() ? std::string("{}") : options.page_info) + "));";
  WebKitUserScript* script = webkit_user_script_new(marker.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(shell->content, script);
  webkit_user_script_unref(script);
  register_handler(shell.get(), "tessary", G_CALLBACK(shell::on_command_message));
  register_handler(shell.get(), "tessary_open", G_CALLBACK(shell::on_open_message));

  shell->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell->context,
                                             "user-content-manager", shell->content, "is-controlled-by-automation",
                                             options.automation ? TRUE : FALSE, nullptr));
  if (!options.gpu_compositing) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(shell->view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  collect_as_the_heap_grows(webkit_web_view_get_settings(shell->view));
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
  shell->handle.reset(new GtkWindowHandle(shell->window));
  g_signal_connect(shell->window, "configure-event", G_CALLBACK(on_configure), shell.get());
  g_signal_connect(shell->window, "delete-event", G_CALLBACK(on_delete), shell.get());
  g_signal_connect(shell->window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  when_launched_again([window = shell->window] { gtk_window_present(window); });
  main_window.store(shell->window);
  // Asked to end, the app leaves its event loop as when its window closes, so what it does on
  // the way out (removing runtime.json) is done.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal,
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }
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
