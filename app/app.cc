#include "app/app.h"

#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>

#include "foundation/app_info.h"
#include "app/commands.h"
#include "foundation/json_text.h"
#include "foundation/storage.h"
#include "foundation/window_state.h"
#include "figma/image_download.h"
#include "library/library.h"
#include "library/library_file.h"
#include "library/thumbnail_fetcher.h"
#include "library/thumbnail_store.h"
#include "library/timestamps.h"
#include "loopback/auth_service.h"
#include "loopback/bridge_service.h"
#include "platform/image_codec.h"
#include "platform/main_thread.h"
#include "platform/secret_credential_store.h"
#include "platform/single_instance.h"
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
// The library may be started afresh while the app runs, so it is looked up for every payload.
PayloadImporter bridge_importer(const std::atomic<library::Library*>* current, std::string library_error,
                                std::function<void()> after_save) {
  return [current, library_error, after_save](std::string buffer, size_t offset) -> std::optional<ImportRefusal> {
    library::Library* library = current->load();
    if (library == nullptr) return ImportRefusal{http::kInternalError, library_error};
    auto saved = library->save_from_bridge(std::move(buffer), offset);
    if (saved) {
      after_save();
      return std::nullopt;
    }
    const std::string& error = saved.error();
    bool payload_error = error.rfind("Invalid JSON", 0) == 0 || error.rfind("Invalid payload", 0) == 0;
    return ImportRefusal{payload_error ? http::kBadRequest : http::kInternalError, error};
  };
}

}  // namespace

int run(int argc, char** argv) {
  // Two malloc arenas for every thread, set before any thread starts: with one arena per thread
  // each keeps the memory its thread freed, and a long-running app's footprint creeps up.
  mallopt(M_ARENA_MAX, 2);
  // A peer that hangs up mid-answer must never end the process, nor a write past a file-size
  // limit: that write fails, and the save it belongs to says the disk is full.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // Each waiting loopback connection holds a descriptor; take all the system allows.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  // A second launch shows the running window instead of starting a library and services of its own.
  if (claim_single_instance(kAppIdentifier) == Launch::kHandedOver) return 0;
  prepare_webkit_environment();

  // The library opens before the services: plugin payloads are saved as they arrive. A damaged
  // file is put aside, and the interface offers to start a fresh library in its place.
  static const std::filesystem::path library_file = app_config_dir() / kLibraryDatabaseFile;
  static library::OpenedLibrary opened = library::open_library_file(library_file, library::now_timestamp());
  static std::atomic<library::Library*> current{opened.library.get()};
  if (!opened.library) std::fprintf(stderr, "Tessary: %s\n", opened.problem.message.c_str());
  // Thumbnails live as files beside the library; links still on the web are fetched after start.
  static const auto thumbnails = std::make_shared<const library::ThumbnailStore>(
      app_support_dir() / "thumbnails", [](std::string_view bytes) { return compact_thumbnail(bytes); });
  // The fetcher of the library in use; a fresh library started in place of a damaged one gets
  // its own. Saves on any thread wake it through the atomic.
  static std::unique_ptr<library::ThumbnailFetcher> fetcher;
  static std::atomic<library::ThumbnailFetcher*> live_fetcher{nullptr};
  static const auto start_fetcher = [](library::Library& library) {
    library.keep_thumbnails_in(thumbnails);
    fetcher = std::make_unique<library::ThumbnailFetcher>(
        library, thumbnails, [](const std::string& link) -> Result<library::FetchedImage> {
          auto fetched = figma::download_image(link);
          if (!fetched) return fail(fetched.error());
          return library::FetchedImage{fetched.value().first, std::move(fetched.value().second)};
        });
    live_fetcher.store(fetcher.get());
    fetcher->wake();
  };
  if (opened.library) start_fetcher(*opened.library);
  static const auto after_save = [] {
    if (auto* running = live_fetcher.load()) running->wake();
  };
  start_bridge_server(bridge_importer(&current, opened.problem.message, after_save));
  static SecretCredentialStore credentials;
  start_auth_server(default_auth_config(&credentials, run_on_worker_pool));

  static ShellRuntime runtime;
  static CommandContext commands{runtime, opened.library.get(), opened.problem.message,
                                 library::library_state_json(opened.library.get(), opened.problem)};
  if (opened.problem.kind == library::LibraryProblem::Kind::kDamaged) {
    commands.start_fresh = []() -> Result<library::Library*> {
      auto fresh = library::Library::open(library_file);
      if (!fresh) return fail("Tessary could not start a fresh library: " + fresh.error());
      opened.library = std::move(fresh.value());
      start_fetcher(*opened.library);
      current.store(opened.library.get());
      return opened.library.get();
    };
  }
  commands.thumbnail_status = [] {
    auto* running = live_fetcher.load();
    return running ? running->status_json() : std::string(R"({"remaining":0,"kept":0})");
  };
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
      library::Library* library = current.load();
      Result<std::string> answer = library == nullptr ? Result<std::string>(fail(opened.problem.message))
                                                      : library->save(std::move(body), 0, workspace);
      if (answer) {
        after_save();
        answer = "{\"fileId\":" + json_string(answer.value()) + "}";
      }
      auto boxed = std::make_shared<Result<std::string>>(std::move(answer));
      runtime.post_to_main([shared_reply, boxed] { (*shared_reply)(std::move(*boxed)); });
    });
  };
  hooks.thumbnail_file = [](std::string_view name) { return thumbnails->file_of(name); };
  int status = run_window_shell(argc, argv, options, std::move(hooks));
  // The service threads end with the process. Leaving without running static destructors
  // keeps a connection that is still being served from touching objects already torn down.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace tessary
