/*
 * Checks how a command called by name, with its arguments as JSON text, is validated, run and
 * answered. Each test goes through dispatch_command with its own BridgeQueue and a QueueRuntime,
 * which stands in for the application's threads and holds back main-thread work until drain is
 * called. The helper call wraps one dispatch and one drain and returns what the answer callback
 * received. A table covers argument errors and unknown names, and the tests after it cover a
 * synchronous command, the payload queue and the order in which an asynchronous answer arrives.
 */
#include "core/commands.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "tests/support/temp_dir.h"

namespace tessary {
namespace {

// Runs async bodies on a thread of their own and keeps main-thread work until drained, so a
// test can check that answers arrive through the main thread only.
class QueueRuntime : public CommandRuntime {
 public:
  // Counting the runs lets a test tell a command that was rejected, or answered synchronously,
  // from one whose body was started.
  void run_async(std::function<void()> task) override {
    ++async_runs;
    // Joining at once makes the run deterministic: the body has finished, and whatever it posted
    // is already in main_tasks, when run_async returns. It also means main_tasks needs no lock,
    // because the two threads never touch it at the same time.
    std::thread(std::move(task)).join();
  }
  void post_to_main(std::function<void()> task) override { main_tasks.push_back(std::move(task)); }
  // Runs the held tasks oldest first on the calling thread until none are left, including tasks
  // that are posted while it runs.
  void drain() {
    while (!main_tasks.empty()) {
      auto task = std::move(main_tasks.front());
      // The task is moved out and its slot removed before it is called, so a task that posts more
      // work changes a queue that no longer holds it.
      main_tasks.pop_front();
      task();
    }
  }
  int async_runs = 0;
  std::deque<std::function<void()>> main_tasks;
};

struct Outcome {
  bool answered = false;
  bool ok = false;
  std::string text;
};

// Dispatches one command and waits for its answer. If the callback is never called, answered stays
// false, so a lost answer can be told from a failed one, where answered is true and ok is false.
Outcome call(std::string_view name, std::string_view args, BridgeQueue& queue, QueueRuntime& runtime) {
  Outcome outcome;
  // The callback writes to a local by reference. That holds only because the drain below runs any
  // posted answer before this function returns.
  dispatch_command(name, args, queue, runtime, [&](Result<std::string> result) {
    outcome.answered = true;
    outcome.ok = result.ok();
    outcome.text = result.ok() ? result.value() : result.error();
  });
  runtime.drain();
  return outcome;
}

// One row of the table: a command name, its arguments as JSON text, and the exact error text
// expected.
struct ArgumentCase {
  const char* command;
  const char* args;
  const char* error;  // nullptr: the arguments are accepted and the body runs
};

class CommandArguments : public ::testing::TestWithParam<ArgumentCase> {};

// Each row is dispatched once. A rejected row must give its exact error with no asynchronous run,
// while an accepted row must start its body exactly once.
TEST_P(CommandArguments, AreCheckedBeforeTheBodyRuns) {
  // Any body that does run fails fast against a closed port.
  testing::ScopedEnv base("TESSARY_FIGMA_API_BASE", "http://127.0.0.1:9");
  BridgeQueue queue;
  QueueRuntime runtime;
  auto outcome = call(GetParam().command, GetParam().args, queue, runtime);
  ASSERT_TRUE(outcome.answered);
  if (GetParam().error != nullptr) {
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text, GetParam().error);
    EXPECT_EQ(runtime.async_runs, 0) << "the body must not start";
  } else {
    // Success is not asserted for accepted rows, because the request they make to the closed port
    // fails. It is enough that the body started and that the failure is not about the arguments.
    EXPECT_EQ(runtime.async_runs, 1);
    EXPECT_EQ(outcome.text.find("invalid args"), std::string::npos) << outcome.text;
  }
}

// Rows pair accepted values with near misses. For depth, 4294967295 is the largest 32-bit value
// and passes, while 4294967296, -1, 1.5 and the string "2" are all refused with the same text. An
// absent or null depth passes, and so does an absent scale. An empty nodeIds list is accepted, but
// one element that is not a string fails the whole list. Names match by exact case, so "Greet" is
// not found although its arguments would suit "greet".
INSTANTIATE_TEST_SUITE_P(
    Table, CommandArguments,
    ::testing::Values(
        ArgumentCase{"figma_get_me", R"({})",
                     "invalid args `accessToken` for command `figma_get_me`: command figma_get_me missing required key accessToken"},
        ArgumentCase{"figma_get_me", R"({"accessToken":42})",
                     "invalid args `accessToken` for command `figma_get_me`: invalid type: expected a string"},
        ArgumentCase{"figma_get_me", R"({"accessToken":"t"})", nullptr},
        ArgumentCase{"figma_get_file", R"({"accessToken":"t"})",
                     "invalid args `fileKey` for command `figma_get_file`: command figma_get_file missing required key fileKey"},
        ArgumentCase{"figma_get_file", R"({"accessToken":"t","fileKey":["k"]})",
                     "invalid args `fileKey` for command `figma_get_file`: invalid type: expected a string"},
        ArgumentCase{"figma_get_file", R"({"accessToken":"t","fileKey":"k"})", nullptr},
        ArgumentCase{"figma_get_file_shallow", R"({"accessToken":"t","fileKey":"k"})", nullptr},
        ArgumentCase{"figma_get_file_shallow", R"({"accessToken":"t","fileKey":"k","depth":null})", nullptr},
        ArgumentCase{"figma_get_file_shallow", R"({"accessToken":"t","fileKey":"k","depth":0})", nullptr},
        ArgumentCase{"figma_get_file_shallow", R"({"accessToken":"t","fileKey":"k","depth":4294967295})", nullptr},
        ArgumentCase{"figma_get_file_shallow", R"({"accessToken":"t","fileKey":"k","depth":4294967296})",
                     "invalid args `depth` for command `figma_get_file_shallow`: invalid type: expected a non-negative integer of 32 bits"},
        ArgumentCase{"figma_get_file_shallow", R"({"accessToken":"t","fileKey":"k","depth":-1})",
                     "invalid args `depth` for command `figma_get_file_shallow`: invalid type: expected a non-negative integer of 32 bits"},
        ArgumentCase{"figma_get_file_shallow", R"({"accessToken":"t","fileKey":"k","depth":1.5})",
                     "invalid args `depth` for command `figma_get_file_shallow`: invalid type: expected a non-negative integer of 32 bits"},
        ArgumentCase{"figma_get_file_shallow", R"({"accessToken":"t","fileKey":"k","depth":"2"})",
                     "invalid args `depth` for command `figma_get_file_shallow`: invalid type: expected a non-negative integer of 32 bits"},
        ArgumentCase{"figma_get_file_nodes", R"({"accessToken":"t","fileKey":"k","nodeIds":["1:2"]})", nullptr},
        ArgumentCase{"figma_get_file_nodes", R"({"accessToken":"t","fileKey":"k","nodeIds":[]})", nullptr},
        ArgumentCase{"figma_get_file_nodes", R"({"accessToken":"t","fileKey":"k"})",
                     "invalid args `nodeIds` for command `figma_get_file_nodes`: command figma_get_file_nodes missing required key nodeIds"},
        ArgumentCase{"figma_get_file_nodes", R"({"accessToken":"t","fileKey":"k","nodeIds":"1:2"})",
                     "invalid args `nodeIds` for command `figma_get_file_nodes`: invalid type: expected a sequence"},
        ArgumentCase{"figma_get_file_nodes", R"({"accessToken":"t","fileKey":"k","nodeIds":["1:2",3]})",
                     "invalid args `nodeIds` for command `figma_get_file_nodes`: invalid type: expected a sequence of strings"},
        ArgumentCase{"figma_get_images", R"({"accessToken":"t","fileKey":"k","nodeIds":["1:2"],"scale":1})", nullptr},
        ArgumentCase{"figma_get_images", R"({"accessToken":"t","fileKey":"k","nodeIds":["1:2"],"scale":0.5})", nullptr},
        ArgumentCase{"figma_get_images", R"({"accessToken":"t","fileKey":"k","nodeIds":["1:2"]})", nullptr},
        ArgumentCase{"figma_get_images", R"({"accessToken":"t","fileKey":"k","nodeIds":["1:2"],"scale":"2"})",
                     "invalid args `scale` for command `figma_get_images`: invalid type: expected a number"},
        ArgumentCase{"figma_get_team_projects", R"({"accessToken":"t"})",
                     "invalid args `teamId` for command `figma_get_team_projects`: command figma_get_team_projects missing required key teamId"},
        ArgumentCase{"figma_get_team_projects", R"({"accessToken":"t","teamId":"123"})", nullptr},
        ArgumentCase{"figma_get_project_files", R"({"accessToken":"t","projectId":7})",
                     "invalid args `projectId` for command `figma_get_project_files`: invalid type: expected a string"},
        ArgumentCase{"figma_get_project_files", R"({"accessToken":"t","projectId":"7"})", nullptr},
        ArgumentCase{"figma_exchange_oauth_code", R"({"clientId":"a","clientSecret":"b","redirectUri":"c"})",
                     "invalid args `code` for command `figma_exchange_oauth_code`: command figma_exchange_oauth_code missing required key code"},
        ArgumentCase{"figma_exchange_oauth_code", R"({"clientId":"a","clientSecret":"b","redirectUri":"c","code":"d"})",
                     nullptr},
        ArgumentCase{"greet", R"({})", "invalid args `name` for command `greet`: command greet missing required key name"},
        ArgumentCase{"greet", R"({"name":false})", "invalid args `name` for command `greet`: invalid type: expected a string"},
        ArgumentCase{"Greet", R"({"name":"x"})", "command Greet not found"},
        ArgumentCase{"FIGMA_GET_ME", R"({"accessToken":"t"})", "command FIGMA_GET_ME not found"},
        ArgumentCase{"figma_get_everything", R"({})", "command figma_get_everything not found"}));

// The name contains quotes to show that the answer is JSON text and not a bare string: the quotes
// around Ada's title come back escaped, and the whole greeting is itself enclosed in quotes.
TEST(Greet, AnswersAGreetingThatEmbedsTheName) {
  BridgeQueue queue;
  QueueRuntime runtime;
  auto outcome = call("greet", R"({"name":"Ada \"the\" designer"})", queue, runtime);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.text, R"("Hello, Ada \"the\" designer! You've been greeted from Tessary.")");
  EXPECT_EQ(runtime.async_runs, 0) << "greet is synchronous";
}

// Taking the payloads empties the queue, so the second call must answer with an empty array, not
// with the same payloads or an error.
TEST(TakeBridgePayloads, ReturnsQueuedPayloadsOnceOldestFirst) {
  BridgeQueue queue;
  QueueRuntime runtime;
  ASSERT_TRUE(queue.push(R"({"b":1,"a":[2,3]})").ok());
  ASSERT_TRUE(queue.push(R"("second")").ok());
  auto first = call("tessary_take_bridge_payloads", "{}", queue, runtime);
  EXPECT_TRUE(first.ok);
  // The object keeps "b" before "a". A parser that sorts keys, as the default nlohmann::json
  // object does, would swap them if the payload were parsed and written out again.
  EXPECT_EQ(first.text, R"([{"b":1,"a":[2,3]},"second"])") << "key order and text survive";
  auto second = call("tessary_take_bridge_payloads", "{}", queue, runtime);
  EXPECT_EQ(second.text, "[]");
}

// Calls dispatch_command directly, since the helper call would drain the queue before the state in
// between could be checked.
TEST(AsyncCommands, AnswerThroughTheMainThread) {
  testing::ScopedEnv base("TESSARY_FIGMA_API_BASE", "http://127.0.0.1:9");
  BridgeQueue queue;
  QueueRuntime runtime;
  bool answered = false;
  dispatch_command("figma_get_me", R"({"accessToken":"t"})", queue, runtime,
                   [&](Result<std::string>) { answered = true; });
  // The body's thread has already been joined here, so the missing answer cannot be put down to a
  // slow request: it is waiting in main_tasks.
  EXPECT_FALSE(answered) << "the answer waits for the main thread";
  ASSERT_EQ(runtime.main_tasks.size(), 1u);
  runtime.drain();
  EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace tessary
