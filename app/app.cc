#include "app/app.h"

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
#include "app/runtime_file.h"
#include "foundation/malloc_policy.h"
#include "foundation/private_files.h"
#include "foundation/secrets.h"
#include "figma/settings.h"
#include "figma/figma_hosts.h"
#include "foundation/json_text.h"
#include "foundation/storage.h"
#include "foundation/window_state.h"
#include "figma/image_download.h"
#include "library/library.h"
#include "library/library_file.h"
#include "library/thumbnails/thumbnail_fetcher.h"
#include "library/thumbnails/thumbnail_store.h"
#include "foundation/timestamps.h"
#include "loopback/login/auth_service.h"
#include "loopback/bridge/bridge_service.h"
#include "platform/images/image_codec.h"
#include "platform/desktop/main_thread.h"
#include "platform/desktop/secret_credential_store.h"
#include "platform/desktop/single_instance.h"
#include "platform/shell/webkit_environment.h"
#include "platform/shell/window_shell.h"
#include "platform/desktop/worker_pool.h"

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

// What the page may load and reach: its own scheme, the two loopback services, pictures only from
// its own scheme and data URLs. No other web page, image or script.
constexpr char kContentSecurityPolicy[] =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "font-src 'self' data:; connect-src 'self' http://127.0.0.1:8787 http://127.0.0.1:43117; object-src 'none'; "
    "base-uri 'none'; form-action 'none'; frame-src 'none'";

// What the page learns from the shell and from nobody else: the per-launch secret, and whether
// the app holds each loopback port (another program may have taken it first).
std::string page_info(const std::string& secret, uint16_t login_port, uint16_t bridge_port) {
  return R"({"secret":)" + json_string(secret) + R"(,"services":{"login":)" + (login_port ? "true" : "false") +
         R"(,"bridge":)" + (bridge_port ? "true" : "false") + "}}";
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
    bool payload_error = saved.kind() == ErrorKind::kBadInput;
    return ImportRefusal{payload_error ? http::kBadRequest : http::kInternalError, saved.error()};
  };
}

}  // namespace

int run(int argc, char** argv) {
  // Everything the app writes is the designer's alone, and what earlier versions left readable
  // to others is tightened before the library opens.
  keep_new_files_private();
  make_tree_private(app_config_dir());
  make_tree_private(app_support_dir());
  use_app_malloc_policy();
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
  static library::OpenedLibrary opened = library::open_library_file(library_file, now_timestamp());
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
    library.keep_thumbnails_in(thumbnails, [](std::string_view link) { return figma::is_figma_image_link(link); });
    fetcher = std::make_unique<library::ThumbnailFetcher>(
        library, thumbnails, [](const std::string& link) -> Result<library::FetchedImage> {
          auto fetched = figma::download_image(link);
          if (!fetched) return fetched.failure();
          return library::FetchedImage{fetched.value().first, std::move(fetched.value().second)};
        });
    live_fetcher.store(fetcher.get());
    fetcher->wake();
  };
  if (opened.library) start_fetcher(*opened.library);
  static const auto after_save = [] {
    if (auto* running = live_fetcher.load()) running->wake();
  };

  // Both services let in only the app's page and the designer's own processes: the per-launch
  // secret (which the page gets from the shell and tools from runtime.json) or, for the bridge,
  // the token of a plugin the designer paired.
  auto made_secret = random_hex(32);
  if (!made_secret) std::fprintf(stderr, "Tessary: %s; its services let nobody in\n", made_secret.error().c_str());
  static const std::string secret = made_secret ? made_secret.value() : std::string();
  static BridgeTokens plugins(app_support_dir() / "bridge-tokens.json", [] { return now_timestamp(); });
  plugins.load();
  static BridgePairing pairing(plugins, [] { present_main_window(); });
  BridgeConfig bridge;
  bridge.import = bridge_importer(&current, opened.problem.message, after_save);
  bridge.admits = [](std::string_view token) {
    return (!secret.empty() && same_secret(token, secret)) || plugins.admits(token);
  };
  bridge.pair = [](PairingRequest request) { return pairing.ask(std::move(request)); };
  const uint16_t bridge_port = start_bridge_server(std::move(bridge));
  static SecretCredentialStore credentials;
  static AuthServiceConfig login = default_auth_config(&credentials, run_on_worker_pool);
  login.secret = secret;
  const uint16_t login_port = start_auth_server(login);
  static std::filesystem::path runtime_file;
  if (!secret.empty()) {
    auto written = write_runtime_file(app_runtime_dir(), RuntimeFile{secret, login_port, bridge_port});
    if (written) {
      runtime_file = written.value();
    } else {
      std::fprintf(stderr, "Tessary: %s\n", written.error().c_str());
    }
  }

  static ShellRuntime runtime;
  static CommandContext commands{runtime, opened.library.get(), opened.problem.message,
                                 library::library_state_json(opened.library.get(), opened.problem)};
  if (opened.problem.kind == library::LibraryProblem::Kind::kDamaged) {
    commands.start_fresh = []() -> Result<library::Library*> {
      auto fresh = library::Library::open(library_file);
      if (!fresh) return fresh.failure().prefixed("Tessary could not start a fresh library: ");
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
  commands.login = &login;
  commands.plugins = &plugins;
  commands.pairing = &pairing;
  ShellOptions options = parse_shell_options(argc, argv);
  options.page_info = page_info(secret, login_port, bridge_port);
  options.content_security_policy = kContentSecurityPolicy;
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
  // Frame and file links, and the sign-in page, are Figma's; nothing else is opened.
  hooks.may_open_link = [](std::string_view url) {
    const std::string sign_in = figma::oauth_url();
    return figma::is_figma_web_link(url) || (url.starts_with(sign_in) && url.size() > sign_in.size() && url[sign_in.size()] == '?');
  };
  int status = run_window_shell(argc, argv, options, std::move(hooks));
  std::error_code ignored;  // a file already gone is as good as removed
  if (!runtime_file.empty()) std::filesystem::remove(runtime_file, ignored);
  // The service threads end with the process. Leaving without running static destructors
  // keeps a connection that is still being served from touching objects already torn down.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace tessary
