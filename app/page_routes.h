#pragma once

#include <memory>
#include <vector>

#include "app/commands.h"
#include "app/library_in_use.h"
#include "app/message_parts.h"
#include "library/thumbnails/thumbnail_store.h"
#include "platform/shell/window_shell.h"

namespace tessary {

// The app's own routes on its scheme, for its page only:
//  POST /__library/save/<workspace>  a payload to save, as the body; a big one comes in parts
//      ("?message=<id>&part=<index>&of=<count>") sent side by side, since a script message would
//      carry its megabytes as a script string at several times the cost. The part that
//      completes it carries the answer, {"fileId":…} or the failure as JSON; the others get 202.
//  GET /thumbnails/<name>  a kept thumbnail, read from its file.
class PageRoutes {
 public:
  PageRoutes(LibraryInUse& library, std::shared_ptr<const library::ThumbnailStore> thumbnails, CommandRuntime& runtime);

  [[nodiscard]] std::vector<SchemeRoute> routes();
  // The page loads afresh: what the last one left half-sent will never be completed.
  void page_load_started() { parts_.clear(); }

 private:
  void save(SchemeRequest request, SchemeReply reply);
  void thumbnail(const SchemeRequest& request, const SchemeReply& reply) const;

  LibraryInUse& library_;
  std::shared_ptr<const library::ThumbnailStore> thumbnails_;
  CommandRuntime& runtime_;
  MessageParts parts_;  // the main thread's only
};

}  // namespace tessary
