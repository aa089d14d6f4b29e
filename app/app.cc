#include "app/app.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>

#include "app/commands.h"
#include "app/library_in_use.h"
#include "app/page_routes.h"
#include "app/plugin_payloads.h"
#include "app/runtime_file.h"
#include "app/understanding.h"
#include "figma/figma_hosts.h"
#include "figma/image_download.h"
#include "figma/settings.h"
#include "foundation/app_info.h"
#include "foundation/json_text.h"
#include "foundation/malloc_policy.h"
#include "foundation/private_files.h"
#include "foundation/secrets.h"
#include "foundation/storage.h"
#include "foundation/timestamps.h"
#include "foundation/window_state.h"
#include "library/thumbnails/thumbnail_store.h"
#include "loopback/bridge/bridge_inbox.h"
#include "loopback/bridge/bridge_pairing.h"
#include "loopback/bridge/bridge_service.h"
#include "loopback/bridge/bridge_tokens.h"
#include "loopback/login/auth_service.h"
#include "platform/desktop/main_thread.h"
#include "platform/desktop/secret_credential_store.h"
#include "platform/desktop/single_instance.h"
#include "platform/desktop/worker_pool.h"
#include "platform/images/image_codec.h"
#include "platform/shell/webkit_environment.h"
#include "platform/shell/window_shell.h"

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

// Everything the app writes is the designer's alone, and what earlier versions left readable to
// others is tightened before the library opens. A peer that hangs up mid-answer must never end
// the process, nor a write past a file-size limit: that write fails, and the save it belongs to
// says the disk is full. Each waiting loopback connection holds a descriptor: take all the
// system allows.
void prepare_process() {
  keep_new_files_private();
  make_tree_private(app_config_dir());
  make_tree_private(app_support_dir());
  use_app_malloc_policy();
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
}

// Thumbnails live as files beside the library; links still on Figma's image hosts are fetched
// after start.
ThumbnailKeeping thumbnail_keeping(std::shared_ptr<const library::ThumbnailStore> store) {
  return ThumbnailKeeping{std::move(store), [](std::string_view link) { return figma::is_figma_image_link(link); },
                          [](const std::string& link) -> Result<library::FetchedImage> {
                            auto fetched = figma::download_image(link);
                            if (!fetched) return fetched.failure();
                            return library::FetchedImage{fetched.value().first, std::move(fetched.value().second)};
                          }};
}

// The per-launch secret the page gets from the shell and the designer's tools from runtime.json;
// without one, the services let nobody in but paired plugins.
std::string launch_secret() {
  auto made = random_hex(32);
  if (made) return made.value();
  std::fprintf(stderr, "Tessary: %s; its services let nobody in\n", made.error().c_str());
  return {};
}

// The bridge lets in the app's page and the designer's own tools (the secret) and paired plugins.
BridgeConfig bridge_config(const std::string& secret, BridgeTokens& plugins, BridgePairing& pairing,
                           LibraryInUse& library, BridgeInbox& inbox) {
  BridgeConfig bridge;
  bridge.import = [&library, &inbox](std::string buffer, size_t offset) {
    return import_plugin_payload(library, inbox, std::move(buffer), offset);
  };
  bridge.admits = [&secret, &plugins](std::string_view token) {
    return (!secret.empty() && same_secret(token, secret)) || plugins.admits(token);
  };
  bridge.pair = [&pairing](PairingRequest request) { return pairing.ask(std::move(request)); };
  return bridge;
}

// Tells the designer's own tools how to reach the services; gives the file to remove at exit.
std::filesystem::path announce_services(const std::string& secret, uint16_t login_port, uint16_t bridge_port) {
  if (secret.empty()) return {};
  auto written = write_runtime_file(app_runtime_dir(), RuntimeFile{secret, login_port, bridge_port});
  if (written) return written.value();
  std::fprintf(stderr, "Tessary: %s\n", written.error().c_str());
  return {};
}

// What the page learns from the shell and from nobody else: the per-launch secret, and whether
// the app holds each loopback port (another program may have taken it first).
std::string page_info(const std::string& secret, uint16_t login_port, uint16_t bridge_port) {
  return R"({"secret":)" + json_string(secret) + R"(,"services":{"login":)" + (login_port ? "true" : "false") +
         R"(,"bridge":)" + (bridge_port ? "true" : "false") + "}}";
}

// Frame and file links, and the sign-in page, are Figma's; nothing else is opened.
bool may_open_link(std::string_view url) {
  const std::string sign_in = figma::oauth_url();
  return figma::is_figma_web_link(url) ||
         (url.starts_with(sign_in) && url.size() > sign_in.size() && url[sign_in.size()] == '?');
}

ShellHooks shell_hooks(CommandContext& commands, PageRoutes& routes) {
  ShellHooks hooks;
  hooks.on_main_window_created = [](WindowHandle& window) { restore_window_state(window); };
  hooks.on_window_event = [](WindowHandle& window) { save_window_state(window); };
  hooks.on_command = [&commands](std::string_view name, std::string_view args, ShellReply reply) {
    dispatch_command(name, args, commands, std::move(reply));
  };
  hooks.scheme_routes = routes.routes();
  hooks.on_page_load_started = [&routes] { routes.page_load_started(); };
  hooks.may_open_link = may_open_link;
  return hooks;
}

}  // namespace

int run(int argc, char** argv) {
  prepare_process();
  // A second launch shows the running window instead of starting a library and services of its own.
  if (claim_single_instance(kAppIdentifier) == Launch::kHandedOver) return 0;
  prepare_webkit_environment();

  // The library opens before the services: plugin payloads are saved as they arrive. A damaged
  // file is put aside, and the interface offers to start a fresh library in its place.
  auto thumbnails = std::make_shared<const library::ThumbnailStore>(
      app_support_dir() / "thumbnails", [](std::string_view bytes) { return compact_thumbnail(bytes); });
  LibraryInUse library(app_config_dir() / kLibraryDatabaseFile, now_timestamp(), thumbnail_keeping(thumbnails));
  if (auto open = library.get(); !open) std::fprintf(stderr, "Tessary: %s\n", open.error().c_str());
  BridgeInbox inbox;
  recall_plugin_workspace(library, inbox);
  // Search by meaning understands frames in the background once the designer turned it on.
  Understanding understanding(library, thumbnails, Understanding::Settings{app_support_dir()});
  library.after_each_save([&understanding] { understanding.wake(); });
  understanding.start_if_wanted();

  // Both services let in only the app's page and the designer's own processes, and the bridge
  // also the plugins the designer paired.
  const std::string secret = launch_secret();
  BridgeTokens plugins(app_support_dir() / "bridge-tokens.json", [] { return now_timestamp(); });
  plugins.load();
  BridgePairing pairing(plugins, [] { present_main_window(); });
  const uint16_t bridge_port = start_bridge_server(bridge_config(secret, plugins, pairing, library, inbox));
  SecretCredentialStore credentials;
  AuthServiceConfig login = default_auth_config(&credentials, run_on_worker_pool);
  login.secret = secret;
  const uint16_t login_port = start_auth_server(login);
  const std::filesystem::path runtime_file = announce_services(secret, login_port, bridge_port);

  ShellRuntime runtime;
  CommandContext commands{runtime, library, &inbox, &login, &plugins, &pairing, &understanding};
  PageRoutes routes(library, thumbnails, runtime);
  ShellOptions options = parse_shell_options(argc, argv);
  options.page_info = page_info(secret, login_port, bridge_port);
  options.content_security_policy = kContentSecurityPolicy;
  int status = run_window_shell(argc, argv, options, shell_hooks(commands, routes));

  std::error_code ignored;  // a file already gone is as good as removed
  if (!runtime_file.empty()) std::filesystem::remove(runtime_file, ignored);
  // The service threads end with the process, and everything above lives until then: leaving
  // without running destructors keeps a connection still being served from touching objects
  // already torn down.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace tessary
