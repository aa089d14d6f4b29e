#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/shell/window_shell.h"

// What the window shell's files share: the shell's state, and the handlers each file gives the
// window (the page's script messages, the app scheme).
namespace tessary::shell {

class GtkWindowHandle;

// The shell's state owns its window handle, whose type only the window's file knows.
struct GtkWindowHandleDeleter {
  void operator()(GtkWindowHandle* handle) const;
};

struct Shell {
  ShellOptions options;
  ShellHooks hooks;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  WebKitWebView* view = nullptr;
  GtkWindow* window = nullptr;
  std::unique_ptr<GtkWindowHandle, GtkWindowHandleDeleter> handle;
};

// Whether the view shows the application's own page (tessary://app/).
bool from_app_page(Shell* shell);

// Script messages: "tessary" carries a native command, "tessary_open" a link for the browser.
gboolean on_command_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data);
gboolean on_open_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data);

// tessary://app/: the app's own routes, and the embedded interface's files at every other path.
void on_app_scheme(WebKitURISchemeRequest* request, gpointer data);
// The Content-Security-Policy header of every app-scheme answer from here on.
void set_content_security_policy(std::string policy);

}  // namespace tessary::shell
