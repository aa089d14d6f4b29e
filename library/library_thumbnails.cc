// The library's kept thumbnails: which frames still point at web links, a fetched picture put
// in place of one, and pictures nothing shows any more removed.
#include "library/engine.h"
#include "library/thumbnails/thumbnail_rows.h"

namespace tessary::library {

void Library::keep_thumbnails_in(std::shared_ptr<const ThumbnailStore> store, WebThumbnailRule fetchable) {
  engine_->thumbnails = std::move(store);
  engine_->web_thumbnails = std::move(fetchable);
}

Result<std::vector<std::string>> Library::remote_thumbnails(size_t limit) {
  std::lock_guard lock(engine_->read_mutex);
  return remote_thumbnail_links(engine_->read_db, limit);
}

Result<size_t> Library::remote_thumbnail_count() {
  std::lock_guard lock(engine_->read_mutex);
  return library::remote_thumbnail_count(engine_->read_db);
}

Status Library::replace_thumbnail(const std::string& link, std::optional<std::string> picture) {
  Engine& engine = *engine_;
  return engine.writer.run<Unit>([&engine, &link, &picture](sqlite::Database& db) -> Result<Unit> {
    // The picture is written on this thread, so a removal's tidying never sees it unused.
    std::string address;
    if (picture && engine.thumbnails) {
      auto kept = engine.thumbnails->put(*picture);
      if (!kept) return kept.failure();
      address = std::move(kept.value());
    }
    auto transaction = sqlite::Transaction::begin(db);
    if (!transaction) return transaction.failure();
    auto pointed = point_thumbnail(db, link, address);
    if (!pointed) return pointed.failure();
    if (auto done = transaction.value().commit(); !done) return done.failure();
    // Rows already shown hold the old link: a new version tells the page to read them again.
    std::unique_lock index_lock(engine.index_mutex);
    engine.index.mark_changed();
    return Unit{};
  });
}

void Library::Engine::remove_unused_thumbnails(sqlite::Database& db) {
  if (!thumbnails) return;
  // A failed look leaves every picture where it is: the next removal or start tidies them.
  if (auto in_use = thumbnail_names_in_use(db)) thumbnails->remove_unused(in_use.value());
}

Result<size_t> Library::tidy_thumbnails() {
  Engine& engine = *engine_;
  if (!engine.thumbnails) return size_t{0};
  return engine.writer.run<size_t>([&engine](sqlite::Database& db) -> Result<size_t> {
    auto in_use = thumbnail_names_in_use(db);
    if (!in_use) return in_use.failure();
    size_t missing = 0;
    for (const std::string& name : in_use.value()) {
      if (engine.thumbnails->has(name)) continue;
      auto pointed = point_thumbnail(db, std::string(kThumbnailAddress) + name, "");
      if (!pointed) return pointed.failure();
      missing += pointed.value();
    }
    engine.thumbnails->remove_unused(in_use.value());
    if (missing > 0) {
      std::unique_lock index_lock(engine.index_mutex);
      engine.index.mark_changed();
    }
    return missing;
  });
}

Result<std::string> Library::kept_thumbnails(const std::string& file_id,
                                             const std::vector<std::pair<std::string, std::string>>& node_hashes) {
  std::lock_guard lock(engine_->read_mutex);
  auto store = engine_->thumbnails;
  return kept_thumbnails_json(engine_->read_db, file_id, node_hashes,
                              [&store](std::string_view name) { return store && store->has(name); });
}

}  // namespace tessary::library
