#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "foundation/json_text.h"
#include "platform/shell/shell_parts.h"
#include "platform/shell/url_opener.h"

namespace tessary::shell {
namespace {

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
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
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
      // The page's promise rejects with the failure's kind and text together, as JSON.
      webkit_script_message_reply_return_error_message(reply, error_json(result.failure()).c_str());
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

}  // namespace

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

namespace {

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

}  // namespace

gboolean on_open_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  return answer_app_page(value, reply, data, "URL opener", [](Shell& shell, const nlohmann::json& message) {
    if (!message.is_object() || !message.contains("url") || !message["url"].is_string()) {
      return Result<std::string>(fail("The URL opener expects {\"url\": \"https://…\"}"));
    }
    const std::string url = message["url"].get<std::string>();
    if (shell.hooks.may_open_link && !shell.hooks.may_open_link(url)) {
      return Result<std::string>(fail("Tessary opens only Figma's own links: " + url));
    }
    auto opened = open_url(url, shell.options.allow_loopback_links);
    return opened ? Result<std::string>(std::string("null")) : Result<std::string>(opened.failure());
  });
}

}  // namespace tessary::shell
