/*
 * Answers two routes of the app's scheme: one saves a posted payload into a workspace, the other
 * serves a kept thumbnail. A save is checked and its parts are joined on the calling thread; the
 * save itself then runs as an async job, and its answer is posted back to the main thread. Each
 * request gets one reply, whichever way it ends. The jobs and route handlers hold a pointer to
 * this object, so it must outlive them.
 */
#include "app/page_routes.h"

#include <string>
#include <string_view>

#include "foundation/json_text.h"
#include "foundation/storage.h"

namespace tessary {
namespace {

constexpr std::string_view kSavePath = "/__library/save/";
constexpr std::string_view kThumbnailPath = "/thumbnails/";
constexpr size_t kMostThumbnailBytes = 64u << 20;

SchemeAnswer text_answer(unsigned status, std::string text) {
  return SchemeAnswer{status, "text/plain; charset=utf-8", std::move(text)};
}

// A workspace id as the library composes them: letters, digits, '_' and '-'.
bool is_workspace_id(std::string_view id) {
  // The length is checked first, so the loop runs over 512 characters at most; an empty id, as in
  // a path that ends at the prefix, is refused.
  if (id.empty() || id.size() > 512) return false;
  for (char c : id) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

PageRoutes::PageRoutes(LibraryInUse& library, std::shared_ptr<const library::ThumbnailStore> thumbnails,
                       CommandRuntime& runtime)
    : library_(library), thumbnails_(std::move(thumbnails)), runtime_(runtime) {}

std::vector<SchemeRoute> PageRoutes::routes() {
  return {
      {std::string(kSavePath),
       [this](SchemeRequest request, SchemeReply reply) { save(std::move(request), std::move(reply)); }},
      {std::string(kThumbnailPath), [this](SchemeRequest request, SchemeReply reply) { thumbnail(request, reply); }},
  };
}

void PageRoutes::save(SchemeRequest request, SchemeReply reply) {
  if (request.method != "POST") return reply(text_answer(405, "The library takes payloads by POST"));
  if (!request.from_app_page)
    return reply(text_answer(403, "The library is only available to the application's own page"));
  // Relies on the path starting with kSavePath, the prefix this handler is registered under; what
  // follows it is the workspace id, and a further '/' makes it invalid.
  std::string workspace = request.path.substr(kSavePath.size());
  if (!is_workspace_id(workspace)) return reply(text_answer(400, "A save names the workspace to save into"));
  // part_address() looks for the '?', so it is put back here. An empty query becomes "?" alone,
  // which counts as no address: the body is then the whole payload.
  auto address = part_address("?" + request.query);
  if (!address) return reply(text_answer(400, address.error()));
  std::string text = std::move(request.body);
  if (auto& part = address.value()) {
    auto whole = parts_.add(part->id, part->index, part->count, std::move(text));
    if (!whole) return reply(text_answer(400, whole.error()));
    if (!whole.value()) return reply(SchemeAnswer{202, "application/json", "null"});
    text = std::move(*whole.value());
  }
  // Shared because the reply travels through two closures, first the job and then the one posted
  // to the main thread.
  auto shared_reply = std::make_shared<SchemeReply>(std::move(reply));
  // parts_ stays out of this job, since it belongs to the main thread. The text is moved in and
  // out again, which is why the lambda is mutable.
  runtime_.run_async([this, text = std::move(text), workspace = std::move(workspace), shared_reply]() mutable {
    auto library = library_.get();
    Result<std::string> saved =
        library ? library.value()->save(std::move(text), 0, workspace) : Result<std::string>(library.failure());
    auto answer = std::make_shared<SchemeAnswer>();
    if (saved) {
      // Told only after a save that worked, and before the page hears of it.
      library_.saved();
      answer->body = "{\"fileId\":" + json_string(saved.value()) + "}";
    } else {
      answer->status = 422;
      answer->body = error_json(saved.failure());
    }
    runtime_.post_to_main([shared_reply, answer] { (*shared_reply)(std::move(*answer)); });
  });
}

void PageRoutes::thumbnail(const SchemeRequest& request, const SchemeReply& reply) const {
  // The store's names are the only ones served, and only as regular files.
  auto file =
      thumbnails_ ? thumbnails_->file_of(std::string_view(request.path).substr(kThumbnailPath.size())) : std::nullopt;
  // No store, a name the store does not give a file for, and a file that cannot be read within the
  // 64 MiB limit all end in the same 404.
  auto bytes = file ? read_regular_file(*file, kMostThumbnailBytes) : std::nullopt;
  if (!bytes) return reply(text_answer(404, "Not found"));
  reply(SchemeAnswer{200, "image/jpeg", std::move(*bytes)});
}

}  // namespace tessary
