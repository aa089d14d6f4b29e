#include "app/commands.h"

#include <cmath>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "figma/code_exchange.h"
#include "figma/data_commands.h"
#include "library/library.h"
#include "loopback/login/auth_service.h"
#include "loopback/bridge/bridge_pairing.h"
#include "loopback/bridge/bridge_tokens.h"

namespace tessary {
namespace {
using nlohmann::json;

// Reads the arguments of one call. The first problem found is kept; later reads return
// defaults so a command body is only entered when `error` stayed empty.
class Args {
 public:
  Args(std::string_view command, const json& object) : command_(command), object_(object) {}

  std::string text(const char* key) {
    const json* value = required(key);
    if (value == nullptr) return {};
    if (!value->is_string()) return mismatch(key, "a string"), std::string();
    return value->get<std::string>();
  }

  std::vector<std::string> text_list(const char* key) {
    const json* value = required(key);
    if (value == nullptr) return {};
    if (!value->is_array()) return mismatch(key, "a sequence"), std::vector<std::string>();
    std::vector<std::string> list;
    list.reserve(value->size());
    for (const auto& item : *value) {
      if (!item.is_string()) return mismatch(key, "a sequence of strings"), std::vector<std::string>();
      list.push_back(item.get<std::string>());
    }
    return list;
  }

  std::optional<uint32_t> optional_u32(const char* key) {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return std::nullopt;
    if (it->is_number_unsigned() && it->get<uint64_t>() <= std::numeric_limits<uint32_t>::max()) {
      return static_cast<uint32_t>(it->get<uint64_t>());
    }
    if (it->is_number_integer() && it->get<int64_t>() >= 0 &&
        it->get<int64_t>() <= static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
      return static_cast<uint32_t>(it->get<int64_t>());
    }
    mismatch(key, "a non-negative integer of 32 bits");
    return std::nullopt;
  }

  // Text, or nothing when the key is missing or null.
  std::optional<std::string> optional_text(const char* key) {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) return mismatch(key, "a string"), std::nullopt;
    return it->get<std::string>();
  }

  // A whole number of at least 0, or `otherwise` when the key is missing or null.
  uint64_t count(const char* key, uint64_t otherwise) {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return otherwise;
    if (it->is_number_unsigned()) return it->get<uint64_t>();
    if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<uint64_t>(it->get<int64_t>());
    mismatch(key, "a non-negative integer");
    return otherwise;
  }

  std::optional<double> optional_number(const char* key) {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return std::nullopt;
    if (!it->is_number()) return mismatch(key, "a number"), std::nullopt;
    return it->get<double>();
  }

  // A list of objects each with string members `first` and `second`, as pairs; empty when the
  // key is missing.
  std::vector<std::pair<std::string, std::string>> pairs(const char* key, const char* first, const char* second) {
    std::vector<std::pair<std::string, std::string>> found;
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return found;
    if (!it->is_array()) return mismatch(key, "a list"), found;
    for (const json& item : *it) {
      auto a = item.is_object() ? item.find(first) : item.end();
      auto b = item.is_object() ? item.find(second) : item.end();
      if (!item.is_object() || a == item.end() || b == item.end() || !a->is_string() || !b->is_string()) {
        mismatch(key, "a list of objects with string members");
        return {};
      }
      found.emplace_back(a->get<std::string>(), b->get<std::string>());
    }
    return found;
  }

  // true or false; a missing key counts as false.
  bool flag(const char* key) {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return false;
    if (!it->is_boolean()) return mismatch(key, "true or false"), false;
    return it->get<bool>();
  }

  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  const json* required(const char* key) {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) {
      set_error(key, "command " + std::string(command_) + " missing required key " + key);
      return nullptr;
    }
    return &*it;
  }

  void mismatch(const char* key, const char* expected) {
    set_error(key, std::string("invalid type: expected ") + expected);
  }

  void set_error(const char* key, const std::string& detail) {
    if (error_.empty()) {
      error_ = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + detail;
    }
  }

  std::string_view command_;
  const json& object_;
  std::string error_;
};

using Body = std::function<Result<std::string>()>;

// Checks the arguments now, on the calling thread; the body runs later on a worker.
using Binder = Body (*)(Args&, library::Library*);

struct AsyncCommand {
  const char* name;
  Binder bind;
};

// The answer to a command that gives nothing back.
Result<std::string> done(const Status& status) {
  if (!status) return status.failure();
  return std::string("null");
}

// Commands of the library; they need it open.
const AsyncCommand kLibraryCommands[] = {
    {"library_files",
     [](Args& a, library::Library* l) -> Body {
       auto workspace = a.text("workspaceId");
       return [=] { return l->files_json(workspace); };
     }},
    {"library_pages",
     [](Args& a, library::Library* l) -> Body {
       auto workspace = a.text("workspaceId");
       return [=] { return l->pages_json(workspace); };
     }},
    {"library_search",
     [](Args& a, library::Library* l) -> Body {
       library::SearchRequest request;
       request.workspace_id = a.text("workspaceId");
       request.query = a.text("query");
       request.file_id = a.optional_text("fileId");
       request.page_name = a.optional_text("pageName");
       request.offset = a.count("offset", 0);
       request.limit = a.count("limit", 60);
       return [=] { return l->search_json(request); };
     }},
    {"library_delete_page",
     [](Args& a, library::Library* l) -> Body {
       auto page = a.text("pageId");
       return [=] { return done(l->delete_page(page)); };
     }},
    {"library_delete_file",
     [](Args& a, library::Library* l) -> Body {
       auto file = a.text("fileId");
       return [=] { return done(l->delete_file(file)); };
     }},
    {"library_clear",
     [](Args& a, library::Library* l) -> Body {
       auto workspace = a.text("workspaceId");
       return [=] { return done(l->clear(workspace)); };
     }},
    {"library_record_search",
     [](Args& a, library::Library* l) -> Body {
       auto query = a.text("query");
       auto count = a.count("resultCount", 0);
       return [=] { return done(l->record_search(query, static_cast<int64_t>(count))); };
     }},
    {"library_record_sync_job",
     [](Args& a, library::Library* l) -> Body {
       auto status = a.text("status");
       auto progress = a.count("progress", 100);
       return [=] { return done(l->record_sync_job(status, static_cast<int64_t>(progress))); };
     }},
    {"library_use_workspace",
     [](Args& a, library::Library* l) -> Body {
       auto workspace = a.text("workspaceId");
       return [=] { return done(l->use_workspace(workspace)); };
     }},
    {"library_kept_thumbnails",
     [](Args& a, library::Library* l) -> Body {
       auto file = a.text("fileId");
       auto frames = a.pairs("frames", "id", "hash");
       return [=] { return l->kept_thumbnails(file, frames); };
     }},
    {"library_take_bridge_saves",
     [](Args&, library::Library* l) -> Body { return [l]() -> Result<std::string> { return l->take_bridge_saves(); }; }},
};

const AsyncCommand kAsyncCommands[] = {
    {"figma_get_me",
     [](Args& a, library::Library*) -> Body {
       auto token = a.text("accessToken");
       return [=] { return figma::get_me(token); };
     }},
    {"figma_get_file",
     [](Args& a, library::Library*) -> Body {
       auto token = a.text("accessToken");
       auto key = a.text("fileKey");
       return [=] { return figma::get_file(token, key); };
     }},
    {"figma_get_file_shallow",
     [](Args& a, library::Library*) -> Body {
       auto token = a.text("accessToken");
       auto key = a.text("fileKey");
       auto depth = a.optional_u32("depth");
       return [=] { return figma::get_file_shallow(token, key, depth); };
     }},
    {"figma_get_file_nodes",
     [](Args& a, library::Library*) -> Body {
       auto token = a.text("accessToken");
       auto key = a.text("fileKey");
       auto ids = a.text_list("nodeIds");
       auto depth = a.optional_u32("depth");
       return [=] { return figma::get_file_nodes(token, key, ids, depth); };
     }},
    {"figma_get_file_meta",
     [](Args& a, library::Library*) -> Body {
       auto token = a.text("accessToken");
       auto key = a.text("fileKey");
       return [=] { return figma::get_file_meta(token, key); };
     }},
    {"figma_get_images",
     [](Args& a, library::Library*) -> Body {
       auto token = a.text("accessToken");
       auto key = a.text("fileKey");
       auto ids = a.text_list("nodeIds");
       auto scale = a.optional_number("scale");
       return [=] { return figma::get_images(token, key, ids, scale); };
     }},
    {"figma_get_team_projects",
     [](Args& a, library::Library*) -> Body {
       auto token = a.text("accessToken");
       auto team = a.text("teamId");
       return [=] { return figma::get_team_projects(token, team); };
     }},
    {"figma_get_project_files",
     [](Args& a, library::Library*) -> Body {
       auto token = a.text("accessToken");
       auto project = a.text("projectId");
       return [=] { return figma::get_project_files(token, project); };
     }},
    {"figma_exchange_oauth_code",
     [](Args& a, library::Library*) -> Body {
       auto id = a.text("clientId");
       auto secret = a.text("clientSecret");
       auto redirect = a.text("redirectUri");
       auto code = a.text("code");
       return [=] { return figma::exchange_oauth_code(id, secret, redirect, code); };
     }},
};

// Commands of the app's own services: the token sign-in and the plugins paired with the bridge.
using ContextBinder = Body (*)(Args&, CommandContext&);

struct ServiceCommand {
  const char* name;
  ContextBinder bind;
};

Result<std::string> not_offered() { return fail("This command is not offered here"); }

const ServiceCommand kServiceCommands[] = {
    {"figma_sign_in_with_token",
     [](Args& a, CommandContext& c) -> Body {
       auto token = a.text("token");
       const AuthServiceConfig* login = c.login;
       return [=]() -> Result<std::string> { return login ? sign_in_with_token(*login, token) : not_offered(); };
     }},
    {"bridge_pairing_request",
     [](Args&, CommandContext& c) -> Body {
       BridgePairing* pairing = c.pairing;
       return [=]() -> Result<std::string> {
         auto pending = pairing ? pairing->pending() : std::nullopt;
         if (!pending) return std::string("null");
         return json{{"id", pending->id}, {"name", pending->name}, {"code", pending->code}}.dump(
             -1, ' ', false, json::error_handler_t::replace);
       };
     }},
    {"bridge_answer_pairing",
     [](Args& a, CommandContext& c) -> Body {
       auto id = a.text("id");
       auto allow = a.flag("allow");
       BridgePairing* pairing = c.pairing;
       return [=]() -> Result<std::string> {
         if (!pairing) return not_offered();
         return std::string(pairing->answer(id, allow) ? "true" : "false");
       };
     }},
    {"bridge_paired_plugins",
     [](Args&, CommandContext& c) -> Body {
       BridgeTokens* plugins = c.plugins;
       return [=]() -> Result<std::string> { return plugins ? plugins->list_json() : std::string("[]"); };
     }},
    {"bridge_forget_plugin",
     [](Args& a, CommandContext& c) -> Body {
       auto id = a.text("id");
       BridgeTokens* plugins = c.plugins;
       return [=]() -> Result<std::string> {
         if (!plugins) return not_offered();
         auto forgot = plugins->forget(id);
         if (!forgot) return forgot.failure();
         return std::string(forgot.value() ? "true" : "false");
       };
     }},
};

Result<std::string> guarded(const Body& body) noexcept {
  try {
    return body();
  } catch (const std::exception& error) {
    return fail(error.what());
  } catch (...) {
    return fail("unexpected failure");
  }
}
}  // namespace

void dispatch_command(std::string_view name, std::string_view args_json, CommandContext& context,
                      CommandReply reply) {
  json object = json::parse(args_json, nullptr, /*allow_exceptions=*/false);
  if (object.is_discarded()) {
    reply(fail("invalid args for command `" + std::string(name) + "`: the arguments are not JSON"));
    return;
  }
  if (!object.is_object()) object = json::object();
  Args args(name, object);

  // Whether the library is open, and starting a fresh one, work on the context itself.
  if (name == "library_status") {
    reply(context.library_state);
    return;
  }
  if (name == "library_thumbnail_status") {
    reply(context.thumbnail_status ? context.thumbnail_status() : std::string(R"({"remaining":0,"kept":0})"));
    return;
  }
  if (name == "library_start_fresh") {
    if (context.library != nullptr || !context.start_fresh) {
      reply(fail(context.library != nullptr ? "The library is open" : "A fresh library cannot be started here"));
      return;
    }
    auto started = context.start_fresh();
    if (!started) {
      reply(started.failure());
      return;
    }
    context.library = started.value();
    context.library_error.clear();
    context.library_state = R"({"state":"open"})";
    context.start_fresh = nullptr;
    reply(context.library_state);
    return;
  }
  Body body;
  for (const auto& candidate : kServiceCommands) {
    if (name == candidate.name) body = candidate.bind(args, context);
  }
  const AsyncCommand* command = nullptr;
  for (const auto& candidate : kLibraryCommands) {
    if (name == candidate.name) command = &candidate;
  }
  bool needs_library = command != nullptr;
  for (const auto& candidate : kAsyncCommands) {
    if (name == candidate.name) command = &candidate;
  }
  if (command == nullptr && !body) {
    reply(fail(ErrorKind::kBadInput, "command " + std::string(name) + " not found"));
    return;
  }
  if (needs_library && context.library == nullptr) {
    reply(fail(context.library_error.empty() ? "The library is not open" : context.library_error));
    return;
  }
  if (command != nullptr) body = command->bind(args, context.library);
  if (!args.error().empty()) {
    reply(fail(ErrorKind::kBadInput, args.error()));
    return;
  }
  auto shared_reply = std::make_shared<CommandReply>(std::move(reply));
  CommandRuntime& runtime = context.runtime;
  runtime.run_async([body = std::move(body), shared_reply, &runtime] {
    auto result = std::make_shared<Result<std::string>>(guarded(body));
    runtime.post_to_main([shared_reply, result] { (*shared_reply)(std::move(*result)); });
  });
}

}  // namespace tessary
