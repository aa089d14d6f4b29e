#include "app/commands.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/library_in_use.h"
#include "app/plugin_payloads.h"
#include "library/library.h"
#include "loopback/bridge/bridge_inbox.h"
#include "loopback/bridge/bridge_pairing.h"
#include "loopback/login/auth_service.h"
#include "tests/support/temp_dir.h"

namespace tessary {
namespace {

// Runs async bodies on a thread of their own and keeps main-thread work until drained, so a
// test can check that answers arrive through the main thread only.
class QueueRuntime : public CommandRuntime {
 public:
  void run_async(std::function<void()> task) override {
    ++async_runs;
    std::thread(std::move(task)).join();
  }
  void post_to_main(std::function<void()> task) override { main_tasks.push_back(std::move(task)); }
  void drain() {
    while (!main_tasks.empty()) {
      auto task = std::move(main_tasks.front());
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

Outcome ask(CommandContext& context, std::string_view name, std::string_view args = "{}") {
  Outcome outcome;
  dispatch_command(name, args, context, [&](Result<std::string> result) {
    outcome.answered = true;
    outcome.ok = result.ok();
    outcome.text = result.ok() ? result.value() : result.error();
  });
  static_cast<QueueRuntime&>(context.runtime).drain();
  return outcome;
}

Outcome call(std::string_view name, std::string_view args, QueueRuntime& runtime, LibraryInUse& library) {
  CommandContext context{runtime, library};
  return ask(context, name, args);
}

// A library that cannot be opened: its folder's place is taken by a file.
std::filesystem::path unopenable(const tessary::testing::TempDir& folder) {
  std::ofstream(folder.path() / "taken") << "a file";
  return folder.path() / "taken" / "tessary-desktop.db";
}

constexpr char kStamp[] = "2027-01-04T10:00:00.000Z";

struct ArgumentCase {
  const char* command;
  const char* args;
  const char* error;  // nullptr: the arguments are accepted and the body runs
};

class CommandArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(CommandArguments, AreCheckedBeforeTheBodyRuns) {
  // Any body that does run fails fast against a closed port.
  testing::ScopedEnv base("TESSARY_FIGMA_API_BASE", "http://127.0.0.1:9");
  QueueRuntime runtime;
  tessary::testing::TempDir folder;
  LibraryInUse library(folder.path() / "tessary-desktop.db", kStamp);
  ASSERT_TRUE(library.get()) << library.get().error();
  auto outcome = call(GetParam().command, GetParam().args, runtime, library);
  ASSERT_TRUE(outcome.answered);
  if (GetParam().error != nullptr) {
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text, GetParam().error);
    EXPECT_EQ(runtime.async_runs, 0) << "the body must not start";
  } else {
    EXPECT_EQ(runtime.async_runs, 1);
    EXPECT_EQ(outcome.text.find("invalid args"), std::string::npos) << outcome.text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandArguments,
    ::testing::Values(
        ArgumentCase{"figma_get_me", R"({})",
                     "invalid args `accessToken` for command `figma_get_me`: command figma_get_me missing required key "
                     "accessToken"},
        ArgumentCase{"figma_get_me", R"({"accessToken":42})",
                     "invalid args `accessToken` for command `figma_get_me`: invalid type: expected a string"},
        ArgumentCase{"figma_get_me", R"({"accessToken":"t"})", nullptr},
        ArgumentCase{
            "figma_get_file", R"({"accessToken":"t"})",
            "invalid args `fileKey` for command `figma_get_file`: command figma_get_file missing required key fileKey"},
        ArgumentCase{"figma_get_file", R"({"accessToken":"t","fileKey":["k"]})",
                     "invalid args `fileKey` for command `figma_get_file`: invalid type: expected a string"},
        ArgumentCase{"figma_get_file", R"({"accessToken":"t","fileKey":"k"})", nullptr},
        ArgumentCase{"figma_get_file_shallow", R"({"accessToken":"t","fileKey":"k"})", nullptr},
        ArgumentCase{"figma_get_file_shallow", R"({"accessToken":"t","fileKey":"k","depth":null})", nullptr},
        ArgumentCase{"figma_get_file_shallow", R"({"accessToken":"t","fileKey":"k","depth":0})", nullptr},
        ArgumentCase{"figma_get_file_shallow", R"({"accessToken":"t","fileKey":"k","depth":4294967295})", nullptr},
        ArgumentCase{"figma_get_file_shallow", R"({"accessToken":"t","fileKey":"k","depth":4294967296})",
                     "invalid args `depth` for command `figma_get_file_shallow`: invalid type: expected a non-negative "
                     "integer of 32 bits"},
        ArgumentCase{"figma_get_file_shallow", R"({"accessToken":"t","fileKey":"k","depth":-1})",
                     "invalid args `depth` for command `figma_get_file_shallow`: invalid type: expected a non-negative "
                     "integer of 32 bits"},
        ArgumentCase{"figma_get_file_shallow", R"({"accessToken":"t","fileKey":"k","depth":1.5})",
                     "invalid args `depth` for command `figma_get_file_shallow`: invalid type: expected a non-negative "
                     "integer of 32 bits"},
        ArgumentCase{"figma_get_file_shallow", R"({"accessToken":"t","fileKey":"k","depth":"2"})",
                     "invalid args `depth` for command `figma_get_file_shallow`: invalid type: expected a non-negative "
                     "integer of 32 bits"},
        ArgumentCase{"figma_get_file_nodes", R"({"accessToken":"t","fileKey":"k","nodeIds":["1:2"]})", nullptr},
        ArgumentCase{"figma_get_file_nodes", R"({"accessToken":"t","fileKey":"k","nodeIds":[]})", nullptr},
        ArgumentCase{"figma_get_file_nodes", R"({"accessToken":"t","fileKey":"k"})",
                     "invalid args `nodeIds` for command `figma_get_file_nodes`: command figma_get_file_nodes missing "
                     "required key nodeIds"},
        ArgumentCase{"figma_get_file_nodes", R"({"accessToken":"t","fileKey":"k","nodeIds":"1:2"})",
                     "invalid args `nodeIds` for command `figma_get_file_nodes`: invalid type: expected a sequence"},
        ArgumentCase{
            "figma_get_file_nodes", R"({"accessToken":"t","fileKey":"k","nodeIds":["1:2",3]})",
            "invalid args `nodeIds` for command `figma_get_file_nodes`: invalid type: expected a sequence of strings"},
        ArgumentCase{"figma_get_images", R"({"accessToken":"t","fileKey":"k","nodeIds":["1:2"],"scale":1})", nullptr},
        ArgumentCase{"figma_get_images", R"({"accessToken":"t","fileKey":"k","nodeIds":["1:2"],"scale":0.5})", nullptr},
        ArgumentCase{"figma_get_images", R"({"accessToken":"t","fileKey":"k","nodeIds":["1:2"]})", nullptr},
        ArgumentCase{"figma_get_images", R"({"accessToken":"t","fileKey":"k","nodeIds":["1:2"],"scale":"2"})",
                     "invalid args `scale` for command `figma_get_images`: invalid type: expected a number"},
        ArgumentCase{"figma_get_team_projects", R"({"accessToken":"t"})",
                     "invalid args `teamId` for command `figma_get_team_projects`: command figma_get_team_projects "
                     "missing required key teamId"},
        ArgumentCase{"figma_get_team_projects", R"({"accessToken":"t","teamId":"123"})", nullptr},
        ArgumentCase{"figma_get_project_files", R"({"accessToken":"t","projectId":7})",
                     "invalid args `projectId` for command `figma_get_project_files`: invalid type: expected a string"},
        ArgumentCase{"figma_get_project_files", R"({"accessToken":"t","projectId":"7"})", nullptr},
        ArgumentCase{"figma_exchange_oauth_code", R"({"clientId":"a","clientSecret":"b","redirectUri":"c"})",
                     "invalid args `code` for command `figma_exchange_oauth_code`: command figma_exchange_oauth_code "
                     "missing required key code"},
        ArgumentCase{"figma_exchange_oauth_code", R"({"clientId":"a","clientSecret":"b","redirectUri":"c","code":"d"})",
                     nullptr},
        ArgumentCase{"library_search", R"({"workspaceId":"w","query":"q"})", nullptr},
        ArgumentCase{"library_search",
                     R"({"workspaceId":"w","query":"q","fileId":null,"pageName":"P","offset":3,"limit":9})", nullptr},
        ArgumentCase{
            "library_search", R"({"workspaceId":"w"})",
            "invalid args `query` for command `library_search`: command library_search missing required key query"},
        ArgumentCase{
            "library_search", R"({"workspaceId":"w","query":"q","offset":-1})",
            "invalid args `offset` for command `library_search`: invalid type: expected a non-negative integer"},
        ArgumentCase{"library_search", R"({"workspaceId":"w","query":"q","fileId":3})",
                     "invalid args `fileId` for command `library_search`: invalid type: expected a string"},
        ArgumentCase{"library_files", R"({"workspaceId":"w"})", nullptr},
        ArgumentCase{"library_delete_page", R"({"pageId":1})",
                     "invalid args `pageId` for command `library_delete_page`: invalid type: expected a string"},
        ArgumentCase{"library_record_search", R"({"query":"q","resultCount":"3"})",
                     "invalid args `resultCount` for command `library_record_search`: invalid type: expected a "
                     "non-negative integer"},
        ArgumentCase{"library_take_bridge_saves", R"({})", nullptr},
        ArgumentCase{"figma_sign_in_with_token", R"({})",
                     "invalid args `token` for command `figma_sign_in_with_token`: command figma_sign_in_with_token "
                     "missing required key token"},
        ArgumentCase{"figma_sign_in_with_token", R"({"token":"figd_x"})", nullptr},
        ArgumentCase{"bridge_answer_pairing", R"({"id":"p","allow":"yes"})",
                     "invalid args `allow` for command `bridge_answer_pairing`: invalid type: expected true or false"},
        ArgumentCase{"bridge_answer_pairing", R"({"allow":true})",
                     "invalid args `id` for command `bridge_answer_pairing`: command bridge_answer_pairing missing "
                     "required key id"},
        ArgumentCase{"bridge_forget_plugin", R"({"id":7})",
                     "invalid args `id` for command `bridge_forget_plugin`: invalid type: expected a string"},
        ArgumentCase{"library_everything", R"({"name":"x"})", "command library_everything not found"},
        ArgumentCase{"tessary_take_bridge_payloads", R"({})", "command tessary_take_bridge_payloads not found"},
        ArgumentCase{"FIGMA_GET_ME", R"({"accessToken":"t"})", "command FIGMA_GET_ME not found"},
        ArgumentCase{"figma_get_everything", R"({})", "command figma_get_everything not found"}));

TEST(LibraryCommands, FailWithTheReasonWhenTheLibraryCouldNotBeOpened) {
  QueueRuntime runtime;
  tessary::testing::TempDir folder;
  LibraryInUse library(unopenable(folder), kStamp);
  auto outcome = call("library_files", R"({"workspaceId":"w"})", runtime, library);
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.text.starts_with("Tessary could not open the library: ")) << outcome.text;
  EXPECT_EQ(runtime.async_runs, 0);
  auto status = nlohmann::json::parse(call("library_status", "{}", runtime, library).text);
  EXPECT_EQ(status["state"], "failed");
  EXPECT_EQ(status["message"], outcome.text);
  EXPECT_EQ(call("library_start_fresh", "{}", runtime, library).text, "A fresh library cannot be started here");
}

TEST(LibraryCommands, AnswerWithTheLibrarysJson) {
  QueueRuntime runtime;
  tessary::testing::TempDir folder;
  LibraryInUse library(folder.path() / "tessary-desktop.db", kStamp);
  ASSERT_TRUE(library.get().value()->save(R"({"file":{"key":"k","name":"Shop"},"pages":[]})", 0, "w"));
  auto files = call("library_files", R"({"workspaceId":"w"})", runtime, library);
  ASSERT_TRUE(files.ok) << files.text;
  EXPECT_EQ(files.text.substr(0, 22), R"([{"id":"file-w-k","wor)");
  auto deleted = call("library_delete_file", R"({"fileId":"file-w-k"})", runtime, library);
  EXPECT_TRUE(deleted.ok);
  EXPECT_EQ(deleted.text, "null");
  EXPECT_EQ(call("library_files", R"({"workspaceId":"w"})", runtime, library).text, "[]");
}

// A damaged file is put aside and the status says where; a fresh library takes its place once.
TEST(LibraryCommands, StatusAndAFreshLibraryInPlaceOfADamagedOne) {
  QueueRuntime runtime;
  tessary::testing::TempDir folder;
  std::ofstream(folder.path() / "tessary-desktop.db") << "this was never a database, and is long enough";
  LibraryInUse library(folder.path() / "tessary-desktop.db", kStamp);
  CommandContext context{runtime, library};
  auto status = nlohmann::json::parse(ask(context, "library_status").text);
  EXPECT_EQ(status["state"], "damaged");
  EXPECT_EQ(status["keptAs"], (folder.path() / "tessary-desktop.damaged-2027-01-04T10-00-00.000Z.db").string());
  EXPECT_EQ(ask(context, "library_files", R"({"workspaceId":"w"})").text, status["message"]);
  auto started = ask(context, "library_start_fresh");
  ASSERT_TRUE(started.ok) << started.text;
  EXPECT_EQ(started.text, R"({"state":"open"})");
  EXPECT_EQ(ask(context, "library_status").text, R"({"state":"open"})");
  EXPECT_EQ(ask(context, "library_files", R"({"workspaceId":"w"})").text, "[]");
  auto again = ask(context, "library_start_fresh");
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.text, "The library is open");
}

// Plugin payloads go to the workspace the page names, which a restart remembers; the page takes
// the files they made once each.
TEST(LibraryCommands, PluginPayloadsGoWhereThePageSaidAcrossARestart) {
  QueueRuntime runtime;
  tessary::testing::TempDir folder;
  const auto file = folder.path() / "tessary-desktop.db";
  {
    LibraryInUse library(file, kStamp);
    BridgeInbox inbox;
    CommandContext context{runtime, library, &inbox};
    EXPECT_EQ(ask(context, "library_use_workspace", R"({"workspaceId":"team-7"})").text, "null");
    auto saved = save_plugin_payload(library, inbox, R"({"file":{"key":"k","name":"Shop"},"pages":[]})", 0);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved.value(), "file-team-7-k");
    auto refused = import_plugin_payload(library, inbox, R"({"pages":[]})", 0);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, http::kBadRequest);
    EXPECT_EQ(ask(context, "library_take_bridge_saves").text, R"(["file-team-7-k"])");
    EXPECT_EQ(ask(context, "library_take_bridge_saves").text, "[]");
  }
  LibraryInUse library(file, kStamp);
  BridgeInbox inbox;
  recall_plugin_workspace(library, inbox);
  EXPECT_EQ(inbox.workspace(), "team-7");
}

// The page asks for the pairing a plugin waits on, answers it, lists and forgets the paired
// plugins, all without the library; the token sign-in stays in the app.
TEST(ServiceCommands, PairListAndForgetAPluginAndSignInWithAToken) {
  QueueRuntime runtime;
  tessary::testing::TempDir folder;
  BridgeTokens plugins(folder.path() / "bridge-tokens.json", [] { return std::string("2027-01-04T10:00:00.000Z"); });
  BridgePairing pairing(plugins);
  AuthServiceConfig login;
  login.sessions = std::make_shared<SessionStore>(folder.path() / "figma-auth-sessions.json", nullptr);
  login.figma_get = [](const figma::FigmaToken& token, const std::string&) -> Result<std::string> {
    if (token.value != "figd_good")
      return fail(ErrorKind::kRefusedByFigma, "Figma API 403 Forbidden: {\"status\":403,\"err\":\"Invalid token\"}");
    return std::string(R"({"id":"1","handle":"Ada"})");
  };
  LibraryInUse library(unopenable(folder), kStamp);
  CommandContext context{runtime, library};
  context.plugins = &plugins;
  context.pairing = &pairing;
  context.login = &login;
  auto ask = [&](std::string_view name, std::string_view args = "{}") { return tessary::ask(context, name, args); };
  EXPECT_EQ(ask("bridge_pairing_request").text, "null");
  auto asked = std::async(std::launch::async, [&] { return pairing.ask({"Tessary", "135790"}); });
  while (!pairing.pending()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto pending = nlohmann::json::parse(ask("bridge_pairing_request").text);
  EXPECT_EQ(pending["name"], "Tessary");
  EXPECT_EQ(pending["code"], "135790");
  EXPECT_EQ(ask("bridge_answer_pairing", R"({"id":"not it","allow":true})").text, "false");
  EXPECT_EQ(ask("bridge_answer_pairing", R"({"id":")" + pending["id"].get<std::string>() + R"(","allow":true})").text,
            "true");
  EXPECT_EQ(asked.get().kind, PairingAnswer::Kind::kAllowed);
  auto listed = nlohmann::json::parse(ask("bridge_paired_plugins").text);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], "Tessary");
  EXPECT_EQ(ask("bridge_forget_plugin", R"({"id":")" + listed[0]["id"].get<std::string>() + R"("})").text, "true");
  EXPECT_EQ(ask("bridge_paired_plugins").text, "[]");

  auto signed_in = ask("figma_sign_in_with_token", R"({"token":" figd_good "})");
  ASSERT_TRUE(signed_in.ok) << signed_in.text;
  EXPECT_EQ(nlohmann::json::parse(signed_in.text)["user"]["handle"], "Ada");
  auto refused = ask("figma_sign_in_with_token", R"({"token":"figd_bad"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "Figma did not accept this token.");
}

TEST(AsyncCommands, AnswerThroughTheMainThread) {
  testing::ScopedEnv base("TESSARY_FIGMA_API_BASE", "http://127.0.0.1:9");
  QueueRuntime runtime;
  tessary::testing::TempDir folder;
  LibraryInUse library(unopenable(folder), kStamp);
  CommandContext context{runtime, library};
  bool answered = false;
  dispatch_command("figma_get_me", R"({"accessToken":"t"})", context, [&](Result<std::string>) { answered = true; });
  EXPECT_FALSE(answered) << "the answer waits for the main thread";
  ASSERT_EQ(runtime.main_tasks.size(), 1u);
  runtime.drain();
  EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace tessary
