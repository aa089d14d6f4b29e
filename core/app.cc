#include "core/app.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

#include "core/app_info.h"
#include "core/commands.h"
#include "core/json_text.h"
#include "core/storage.h"
#include "core/window_state.h"
#include "library/library.h"
#include "loopback/auth_service.h"
#include "loopback/bridge_service.h"
#include "platform/main_thread.h"
#include "platform/secret_credential_store.h"
#include "platform/webkit_environment.h"
#include "platform/window_shell.h"
#include "platform/worker_pool.h"

namespace tessary {
namespace {

class ShellRuntime final : public CommandRuntime {
 public:
  void run_async(std::function<void()> task) override { WorkerPool::shared().submit(std::move(task)); }
  void post_to_main(std::function<void()> task) override { post_to_main_thread(std::move(task)); }
};

// Runs a blocking call on the worker pool while the calling connection thread waits for it.
Result<std::string> run_on_worker_pool(std::function<Result<std::string>()> call) {
  auto promise = std::make_shared<std::promise<Result<std::string>>>();
  auto answer = promise->get_future();
  WorkerPool::shared().submit([promise, call = std::move(call)] {
    try {
      promise->set_value(call());
    } catch (const std::exception& error) {
      promise->set_value(fail(error.what()));
    }
  });
  return answer.get();
}

// A plugin payload that the library refuses is the plugin's mistake (400); anything else is ours.
PayloadImporter bridge_importer(library::Library* library, const std::string& library_error) {
  return [library, library_error](std::string buffer, size_t offset) -> std::optional<ImportRefusal> {
    if (library == nullptr) return ImportRefusal{http::kInternalError, library_error};
    auto saved = library->save_from_bridge(std::move(buffer), offset);
    if (saved) return std::nullopt;
    const std::string& error = saved.error();
    bool payload_error = error.rfind("Invalid JSON", 0) == 0 || error.rfind("Invalid payload", 0) == 0;
    return ImportRefusal{payload_error ? http::kBadRequest : http::kInternalError, error};
  };
}

}  // namespace

int run(int argc, char** argv) {
  // A peer that hangs up mid-answer must never end the process, nor a write past a file-size
  // limit: that write fails, and the save it belongs to says the disk is full.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  prepare_webkit_environment();

  // The library opens before the services: plugin payloads are saved as they arrive.
  static std::unique_ptr<library::Library> library;
  static std::string library_error;
  if (auto opened = library::Library::open(app_config_dir() / kLibraryDatabaseFile)) {
    library = std::move(opened.value());
  } else {
    library_error = opened.error();
    std::fprintf(stderr, "Tessary could not open the library: %s\n", library_error.c_str());
  }
  start_bridge_server(bridge_importer(library.get(), library_error));
  static SecretCredentialStore credentials;
  start_auth_server(default_auth_config(&credentials, run_on_worker_pool));

  static ShellRuntime runtime;
  static CommandContext commands{runtime, library.get(), library_error};
  ShellOptions options = parse_shell_options(argc, argv);
  ShellHooks hooks;
  hooks.on_main_window_created = [](WindowHandle& window) { restore_window_state(window); };
  hooks.on_window_event = [](WindowHandle& window) { save_window_state(window); };
  hooks.on_command = [](std::string_view name, std::string_view args, ShellReply reply) {
    dispatch_command(name, args, commands, std::move(reply));
  };
  hooks.on_library_save = [](std::string body, std::string workspace, ShellReply reply) {
    auto shared_reply = std::make_shared<ShellReply>(std::move(reply));
    runtime.run_async([body = std::move(body), workspace = std::move(workspace), shared_reply]() mutable {
      Result<std::string> answer = library == nullptr ? Result<std::string>(fail(library_error))
                                                      : library->save(std::move(body), 0, workspace);
      if (answer) answer = "{\"fileId\":" + json_string(answer.value()) + "}";
      auto boxed = std::make_shared<Result<std::string>>(std::move(answer));
      runtime.post_to_main([shared_reply, boxed] { (*shared_reply)(std::move(*boxed)); });
    });
  };
  int status = run_window_shell(argc, argv, options, std::move(hooks));
  // The service threads end with the process. Leaving without running static destructors
  // keeps a connection that is still being served from touching objects already torn down.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace tessary
