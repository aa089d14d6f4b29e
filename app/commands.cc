#include "app/commands.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "app/command_args.h"
#include "app/library_in_use.h"
#include "app/understanding.h"
#include "figma/code_exchange.h"
#include "figma/data_commands.h"
#include "foundation/base64.h"
#include "library/library.h"
#include "loopback/bridge/bridge_inbox.h"
#include "loopback/bridge/bridge_pairing.h"
#include "loopback/bridge/bridge_tokens.h"
#include "loopback/login/auth_service.h"

namespace tessary {
namespace {
using nlohmann::json;

using Body = std::function<Result<std::string>()>;

// Checks the arguments now, on the calling thread; the body runs later on a worker, holding the
// library it was given.
using Library = std::shared_ptr<library::Library>;
using Binder = Body (*)(CommandArgs&, Library);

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
     [](CommandArgs& a, Library l) -> Body {
       auto workspace = a.text("workspaceId");
       return [=] { return l->files_json(workspace); };
     }},
    {"library_pages",
     [](CommandArgs& a, Library l) -> Body {
       auto workspace = a.text("workspaceId");
       return [=] { return l->pages_json(workspace); };
     }},
    {"library_search",
     [](CommandArgs& a, Library l) -> Body {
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
     [](CommandArgs& a, Library l) -> Body {
       auto page = a.text("pageId");
       return [=] { return done(l->delete_page(page)); };
     }},
    {"library_delete_file",
     [](CommandArgs& a, Library l) -> Body {
       auto file = a.text("fileId");
       return [=] { return done(l->delete_file(file)); };
     }},
    {"library_clear",
     [](CommandArgs& a, Library l) -> Body {
       auto workspace = a.text("workspaceId");
       return [=] { return done(l->clear(workspace)); };
     }},
    {"library_record_search",
     [](CommandArgs& a, Library l) -> Body {
       auto query = a.text("query");
       auto count = a.count("resultCount", 0);
       return [=] { return done(l->record_search(query, static_cast<int64_t>(count))); };
     }},
    {"library_record_sync_job",
     [](CommandArgs& a, Library l) -> Body {
       auto status = a.text("status");
       auto progress = a.count("progress", 100);
       return [=] { return done(l->record_sync_job(status, static_cast<int64_t>(progress))); };
     }},
    {"library_kept_thumbnails",
     [](CommandArgs& a, Library l) -> Body {
       auto file = a.text("fileId");
       auto frames = a.pairs("frames", "id", "hash");
       return [=] { return l->kept_thumbnails(file, frames); };
     }},
};

const AsyncCommand kAsyncCommands[] = {
    {"figma_get_me",
     [](CommandArgs& a, Library) -> Body {
       auto token = a.text("accessToken");
       return [=] { return figma::get_me(token); };
     }},
    {"figma_get_file",
     [](CommandArgs& a, Library) -> Body {
       auto token = a.text("accessToken");
       auto key = a.text("fileKey");
       return [=] { return figma::get_file(token, key); };
     }},
    {"figma_get_file_shallow",
     [](CommandArgs& a, Library) -> Body {
       auto token = a.text("accessToken");
       auto key = a.text("fileKey");
       auto depth = a.optional_u32("depth");
       return [=] { return figma::get_file_shallow(token, key, depth); };
     }},
    {"figma_get_file_nodes",
     [](CommandArgs& a, Library) -> Body {
       auto token = a.text("accessToken");
       auto key = a.text("fileKey");
       auto ids = a.text_list("nodeIds");
       auto depth = a.optional_u32("depth");
       return [=] { return figma::get_file_nodes(token, key, ids, depth); };
     }},
    {"figma_get_file_meta",
     [](CommandArgs& a, Library) -> Body {
       auto token = a.text("accessToken");
       auto key = a.text("fileKey");
       return [=] { return figma::get_file_meta(token, key); };
     }},
    {"figma_get_images",
     [](CommandArgs& a, Library) -> Body {
       auto token = a.text("accessToken");
       auto key = a.text("fileKey");
       auto ids = a.text_list("nodeIds");
       auto scale = a.optional_number("scale");
       return [=] { return figma::get_images(token, key, ids, scale); };
     }},
    {"figma_get_team_projects",
     [](CommandArgs& a, Library) -> Body {
       auto token = a.text("accessToken");
       auto team = a.text("teamId");
       return [=] { return figma::get_team_projects(token, team); };
     }},
    {"figma_get_project_files",
     [](CommandArgs& a, Library) -> Body {
       auto token = a.text("accessToken");
       auto project = a.text("projectId");
       return [=] { return figma::get_project_files(token, project); };
     }},
    {"figma_exchange_oauth_code",
     [](CommandArgs& a, Library) -> Body {
       auto id = a.text("clientId");
       auto secret = a.text("clientSecret");
       auto redirect = a.text("redirectUri");
       auto code = a.text("code");
       return [=] { return figma::exchange_oauth_code(id, secret, redirect, code); };
     }},
};

// Commands of the app's own services: the library's state, the token sign-in, the plugins
// paired with the bridge and what they sent.
using ContextBinder = Body (*)(CommandArgs&, CommandContext&);

struct ServiceCommand {
  const char* name;
  ContextBinder bind;
};

Result<std::string> not_offered() { return fail("This command is not offered here"); }

// A search by meaning: the query's vector from the understanding (none for a frame's own), then
// the library's related frames.
using QueryVector = std::function<Result<std::vector<float>>(Understanding&, const library::Library::RelatedRequest&)>;
Body related(CommandContext& c, library::Library::RelatedRequest request, QueryVector vector_of) {
  LibraryInUse* in_use = &c.library;
  Understanding* understanding = c.understanding;
  return [=]() mutable -> Result<std::string> {
    if (understanding == nullptr) return not_offered();
    auto library = in_use->get();
    if (!library) return library.failure();
    if (vector_of) {
      auto vector = vector_of(*understanding, request);
      if (!vector) return vector.failure();
      request.vector = std::move(vector.value());
    }
    return library.value()->related_json(request);
  };
}

const ServiceCommand kServiceCommands[] = {
    {"library_status",
     [](CommandArgs&, CommandContext& c) -> Body {
       LibraryInUse* in_use = &c.library;
       return [=]() -> Result<std::string> { return in_use->state_json(); };
     }},
    {"library_thumbnail_status",
     [](CommandArgs&, CommandContext& c) -> Body {
       LibraryInUse* in_use = &c.library;
       return [=]() -> Result<std::string> { return in_use->thumbnail_status_json(); };
     }},
    {"library_start_fresh",
     [](CommandArgs&, CommandContext& c) -> Body {
       LibraryInUse* in_use = &c.library;
       return [=] { return in_use->start_fresh(); };
     }},
    {"library_use_workspace",
     [](CommandArgs& a, CommandContext& c) -> Body {
       auto workspace = a.text("workspaceId");
       LibraryInUse* in_use = &c.library;
       BridgeInbox* inbox = c.inbox;
       return [=]() -> Result<std::string> {
         if (!inbox) return not_offered();
         auto library = in_use->get();
         if (!library) return library.failure();
         // The choice outlasts the app: plugin payloads keep going there after a restart.
         if (inbox->use_workspace(workspace))
           return done(library.value()->keep_state(BridgeInbox::kWorkspaceKey, workspace));
         return std::string("null");
       };
     }},
    {"meaning_status",
     [](CommandArgs&, CommandContext& c) -> Body {
       Understanding* understanding = c.understanding;
       return [=]() -> Result<std::string> {
         return understanding ? understanding->status_json() : std::string(R"({"state":"off"})");
       };
     }},
    {"meaning_turn_on",
     [](CommandArgs&, CommandContext& c) -> Body {
       Understanding* understanding = c.understanding;
       return [=]() -> Result<std::string> { return understanding ? done(understanding->turn_on()) : not_offered(); };
     }},
    {"meaning_turn_off",
     [](CommandArgs&, CommandContext& c) -> Body {
       Understanding* understanding = c.understanding;
       return [=]() -> Result<std::string> { return understanding ? done(understanding->turn_off()) : not_offered(); };
     }},
    {"meaning_related",
     [](CommandArgs& a, CommandContext& c) -> Body {
       library::Library::RelatedRequest request;
       request.workspace_id = a.text("workspaceId");
       request.text = a.text("query");
       request.file_id = a.optional_text("fileId");
       request.limit = std::min<uint64_t>(a.count("limit", 60), 200);
       return related(c, std::move(request), [](Understanding& u, const library::Library::RelatedRequest& r) {
         return u.text_vector(*r.text);
       });
     }},
    {"meaning_similar",
     [](CommandArgs& a, CommandContext& c) -> Body {
       library::Library::RelatedRequest request;
       request.workspace_id = a.text("workspaceId");
       request.like_frame = a.text("frameId");
       request.limit = std::min<uint64_t>(a.count("limit", 24), 200);
       return related(c, std::move(request), nullptr);
     }},
    {"meaning_picture",
     [](CommandArgs& a, CommandContext& c) -> Body {
       library::Library::RelatedRequest request;
       request.workspace_id = a.text("workspaceId");
       request.file_id = a.optional_text("fileId");
       request.limit = std::min<uint64_t>(a.count("limit", 60), 200);
       auto picture = std::make_shared<std::string>(a.text("picture"));
       return related(c, std::move(request), [picture](Understanding& u, const library::Library::RelatedRequest&) {
         auto bytes = base64_decode(*picture);
         if (!bytes) return Result<std::vector<float>>(fail(ErrorKind::kBadInput, "The picture is not base64"));
         return u.picture_vector(*bytes);
       });
     }},
    {"library_take_bridge_saves",
     [](CommandArgs&, CommandContext& c) -> Body {
       BridgeInbox* inbox = c.inbox;
       return [=]() -> Result<std::string> { return inbox ? inbox->take_saves_json() : std::string("[]"); };
     }},
    {"figma_sign_in_with_token",
     [](CommandArgs& a, CommandContext& c) -> Body {
       auto token = a.text("token");
       const AuthServiceConfig* login = c.login;
       return [=]() -> Result<std::string> { return login ? sign_in_with_token(*login, token) : not_offered(); };
     }},
    {"bridge_pairing_request",
     [](CommandArgs&, CommandContext& c) -> Body {
       BridgePairing* pairing = c.pairing;
       return [=]() -> Result<std::string> {
         auto pending = pairing ? pairing->pending() : std::nullopt;
         if (!pending) return std::string("null");
         return json{{"id", pending->id}, {"name", pending->name}, {"code", pending->code}}.dump(
             -1, ' ', false, json::error_handler_t::replace);
       };
     }},
    {"bridge_answer_pairing",
     [](CommandArgs& a, CommandContext& c) -> Body {
       auto id = a.text("id");
       auto allow = a.flag("allow");
       BridgePairing* pairing = c.pairing;
       return [=]() -> Result<std::string> {
         if (!pairing) return not_offered();
         return std::string(pairing->answer(id, allow) ? "true" : "false");
       };
     }},
    {"bridge_paired_plugins",
     [](CommandArgs&, CommandContext& c) -> Body {
       BridgeTokens* plugins = c.plugins;
       return [=]() -> Result<std::string> { return plugins ? plugins->list_json() : std::string("[]"); };
     }},
    {"bridge_forget_plugin",
     [](CommandArgs& a, CommandContext& c) -> Body {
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

void dispatch_command(std::string_view name, std::string_view args_json, CommandContext& context, CommandReply reply) {
  json object = json::parse(args_json, nullptr, /*allow_exceptions=*/false);
  if (object.is_discarded()) {
    reply(fail("invalid args for command `" + std::string(name) + "`: the arguments are not JSON"));
    return;
  }
  if (!object.is_object()) object = json::object();
  CommandArgs args(name, object);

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
  // While the designer searches, the background understanding steps aside.
  if (name == "library_search" && context.understanding != nullptr) context.understanding->step_aside();
  Library library;
  if (needs_library) {
    auto in_use = context.library.get();
    if (!in_use) {
      reply(in_use.failure());
      return;
    }
    library = std::move(in_use.value());
  }
  if (command != nullptr) body = command->bind(args, std::move(library));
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
