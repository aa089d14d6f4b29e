#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/result.h"
#include "foundation/window_state.h"

namespace tessary {

struct ShellOptions {
  // Test-only: lets WebKitWebDriver drive the window. Off unless the binary is started with
  // --automation.
  bool automation = false;
  // Test-only: lets the URL opener hand http://127.0.0.1 addresses to the browser.
  bool allow_loopback_links = false;
  // WebKit's GPU compositing; TESSARY_GPU_COMPOSITING=0 turns it off, which makes relayouts
  // cheaper where GL is rendered in software. It stays on by default: without it this WebKitGTK
  // never finishes a snapshot of the view (WebDriver screenshots hang), and its non-composited
  // path is the less travelled one.
  bool gpu_compositing = true;
  // Members added to the page's `__TESSARY_SHELL__` (a JSON object's text): what the app tells
  // its page and no one else, such as the per-launch secret.
  std::string page_info = "{}";
  // The Content-Security-Policy every page of the app scheme is served with; empty: none.
  std::string content_security_policy;
};

using ShellReply = std::function<void(Result<std::string>)>;

// A request of the page to one of the app's own routes on its scheme (tessary://app/<prefix>…).
struct SchemeRequest {
  std::string method;
  std::string path;            // from the route's prefix on, such as "/thumbnails/ab12.jpg"
  std::string query;           // what follows '?', without it
  std::string body;            // read whole
  bool from_app_page = false;  // made by the app's own page in the shell's own view
};

// The answer to one: the shell adds the page's security policy.
struct SchemeAnswer {
  unsigned status = 200;
  std::string content_type = "application/json";
  std::string body;
};
using SchemeReply = std::function<void(SchemeAnswer)>;

// One of the app's routes on its scheme; every other path is a file of the embedded interface.
struct SchemeRoute {
  std::string prefix;  // "/thumbnails/"
  // Called on the main thread; `reply` must be called on the main thread, exactly once.
  std::function<void(SchemeRequest, SchemeReply)> handle;
};

struct ShellHooks {
  // Once, right after the main window exists (before it is shown).
  std::function<void(WindowHandle&)> on_main_window_created;
  // Every resize, move and close request of a window.
  std::function<void(WindowHandle&)> on_window_event;
  // A command call from the page: name and the arguments' JSON text. `reply` must be called
  // on the main thread, exactly once.
  std::function<void(std::string_view, std::string_view, ShellReply)> on_command;
  // The app's own routes on its scheme.
  std::vector<SchemeRoute> scheme_routes;
  // Each time the page starts loading afresh (it reloaded, or went to another page).
  std::function<void()> on_page_load_started;
  // Which links the page may hand to the browser; empty: any the URL opener takes.
  std::function<bool(std::string_view)> may_open_link;
};

// Parses the shell's own flags (--automation, --allow-loopback-links).
ShellOptions parse_shell_options(int argc, char** argv);

// Creates the "main" window with the interface page and runs the event loop until the user
// quits, or the process is asked to end (SIGTERM, SIGINT, SIGHUP). Returns the exit status.
int run_window_shell(int argc, char** argv, const ShellOptions& options, ShellHooks hooks);

// Brings the main window to the front; callable from any thread, a no-op before it exists.
void present_main_window();

}  // namespace tessary
