#include "core/app.h"

#include <pthread.h>

#include <csignal>
#include <future>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/app_info.h"
#include "core/commands.h"
#include "core/migration.h"
#include "core/storage.h"
#include "core/window_state.h"
#include "loopback/auth_service.h"
#include "loopback/bridge_queue.h"
#include "loopback/bridge_service.h"
#include "platform/main_thread.h"
#include "platform/secret_credential_store.h"
#include "platform/sql_bridge.h"
#include "platform/sql_service.h"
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

struct Configuration {
  ShellOptions options;
  ShellHooks hooks;
};

// Builds the shell's configuration on a thread with an 8 MiB stack, as the shell expects.
bool build_configuration_on_big_stack(Configuration& out, int argc, char** argv, const SharedBridgeQueue& queue,
                                      std::shared_ptr<SqlService> sql) {
  struct Job {
    Configuration* out;
    int argc;
    char** argv;
    SharedBridgeQueue queue;
    std::shared_ptr<SqlService> sql;
    bool ok = false;
  } job{&out, argc, argv, queue, std::move(sql)};

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* job = static_cast<Job*>(data);
        try {
          job->out->options = parse_shell_options(job->argc, job->argv);
          auto runtime = std::make_shared<ShellRuntime>();
          auto queue = job->queue;
          auto sql = job->sql;
          job->out->hooks.on_main_window_created = [](WindowHandle& window) { restore_window_state(window); };
          job->out->hooks.on_window_event = [](WindowHandle& window) { save_window_state(window); };
          job->out->hooks.on_command = [runtime, queue](std::string_view name, std::string_view args,
                                                        ShellReply reply) {
            dispatch_command(name, args, *queue, *runtime, std::move(reply));
          };
          job->out->hooks.on_sql = [sql](std::string message, ShellReply reply) {
            auto shared_reply = std::make_shared<ShellReply>(std::move(reply));
            sql->submit(std::move(message), [shared_reply](Result<std::string> result) {
              auto boxed = std::make_shared<Result<std::string>>(std::move(result));
              post_to_main_thread([shared_reply, boxed] { (*shared_reply)(std::move(*boxed)); });
            });
          };
          job->ok = true;
        } catch (...) {
          job->ok = false;
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  pthread_join(thread, nullptr);
  return job.ok;
}
}  // namespace

int run(int argc, char** argv) {
  // A peer that hangs up mid-answer must never end the process.
  std::signal(SIGPIPE, SIG_IGN);
  prepare_webkit_environment();

  auto queue = std::make_shared<BridgeQueue>();
  start_bridge_server(queue);
  static SecretCredentialStore credentials;
  start_auth_server(default_auth_config(&credentials, run_on_worker_pool));

  auto sql = std::make_shared<SqlService>(
      std::make_unique<SqlBridge>(app_config_dir(), kLibraryDatabaseAddress, library_migrations()));

  Configuration configuration;
  if (!build_configuration_on_big_stack(configuration, argc, argv, queue, sql)) {
    std::fputs("Tessary: the generated configuration failed during creation\n", stderr);
    std::exit(101);
  }
  int status = run_window_shell(argc, argv, configuration.options, std::move(configuration.hooks));
  if (status != 0) {
    std::fputs("error while running tessary application\n", stderr);
    std::abort();
  }
  // The service threads end with the process. Leaving without running static destructors
  // keeps a connection that is still being served from touching objects already torn down.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace tessary
