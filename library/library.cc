// The library's owner: opening the database, and the saves, deletes and history writes the
// writer runs. The index build and searches live in library_search.cc, kept thumbnails in
// library_thumbnails.cc.
#include "library/library.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <future>

#include "foundation/timestamps.h"
#include "library/engine.h"
#include "library/index/index_source.h"
#include "library/payload/payload.h"
#include "library/payload_batch.h"
#include "library/store/history.h"
#include "library/store/ids.h"
#include "library/store/listings.h"
#include "library/store/removal.h"
#include "library/store/save.h"
#include "library/store/schema.h"
#include "library/store/state.h"
#include "library/thumbnails/payload_thumbnails.h"

namespace tessary::library {
namespace {

// Saves give their freed memory back to the system once they add up to this much.
constexpr size_t kTrimAfterBytes = 1u << 20;

// A save the file system had no room for says so plainly; it was rolled back whole.
Error save_failure(const Error& failure) {
  return failure.kind == ErrorKind::kOutOfRoom ? fail(ErrorKind::kOutOfRoom, Library::kNotEnoughSpace) : failure;
}

}  // namespace

Library::Engine::Engine(std::filesystem::path file, Clock clock, sqlite::Database writer_db, sqlite::Database read_db)
    : file(std::move(file)),
      clock(std::move(clock)),
      read_db(std::move(read_db)),
      writer(std::move(writer_db), [this] { settle(); }) {
  builder = std::thread([this] { build_index(); });
}

Library::Engine::~Engine() {
  writer.stop();
  if (builder.joinable()) builder.join();
}

Library::Library(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}
Library::~Library() = default;

Result<std::unique_ptr<Library>> Library::open(const std::filesystem::path& database_file, Clock clock) {
  std::error_code ec;
  std::filesystem::create_directories(database_file.parent_path(), ec);
  if (ec) return fail("Could not create " + database_file.parent_path().string() + ": " + ec.message());
  // A library from a newer version is refused on a read-only look first: closing a writer could
  // merge its write-ahead log into the file, and that file is to be left as it is.
  if (std::filesystem::exists(database_file, ec)) {
    if (auto look = sqlite::Database::open(database_file, sqlite::OpenMode::kReadOnly)) {
      auto checked = check_version(look.value());
      if (!checked && checked.kind() == ErrorKind::kNewerVersion) return checked.failure();
    }
  }
  auto writer = sqlite::Database::open(database_file, sqlite::OpenMode::kReadWrite);
  if (!writer) return writer.failure();
  if (auto checked = check_version(writer.value()); !checked) return checked.failure();
  if (auto configured = configure_connection(writer.value()); !configured) {
    return configured.failure().prefixed("Could not open the library: ");
  }
  if (auto migrated = migrate(writer.value()); !migrated) return migrated.failure();
  auto reader = sqlite::Database::open(database_file, sqlite::OpenMode::kReadOnly);
  if (!reader) return reader.failure();
  (void)reader.value().exec("PRAGMA busy_timeout = 5000");
  return std::unique_ptr<Library>(
      new Library(std::make_unique<Engine>(database_file, clock ? std::move(clock) : Clock(now_timestamp),
                                           std::move(writer.value()), std::move(reader.value()))));
}

void Library::Engine::settle() {
  {
    std::unique_lock lock(index_mutex);
    if (ready) index.shrink_grown();
  }
  malloc_trim(0);
}

void Library::settle_after(std::chrono::milliseconds quiet) { engine_->writer.settle_after(quiet); }

void Library::index_from_payloads_up_to(size_t bytes) { engine_->payload_batch_limit = bytes; }

Status Library::Engine::commit_and_index(sqlite::Database& db, sqlite::Transaction& transaction,
                                         const IndexScope& changed, IndexBatch* built, size_t expected_bytes) {
  // What the index will hold of the change is read before the commit, from the writer's own
  // view of it, so that the index is held only while the commit and the merge run.
  IndexBatch read;
  IndexBatch* batch = built;
  uint32_t open_used = 0;
  {
    std::shared_lock lock(index_mutex);
    if (ready && batch == nullptr) {
      read.expect_bytes(expected_bytes);
      if (auto done = read_scope(db, changed, read); !done) return done;
      batch = &read;
    }
    open_used = index.open_used();
  }
  // Only this thread changes the index once it is built, so where the frames will land holds.
  if (batch != nullptr && !batch->prepared_for(open_used)) batch->prepare(open_used);
  std::unique_lock lock(index_mutex);
  if (auto committed = transaction.commit(); !committed) return committed;
  ++commits;
  if (!ready) {
    pending.push_back(changed);
    return ok_status();
  }
  Status caught_up = ok_status();
  if (batch == nullptr) {
    caught_up = read_scope(db, changed, read);
    batch = &read;
  }
  if (caught_up) index.apply(changed, *batch);
  if (caught_up && changed.kind == IndexScope::Kind::kPages) {
    // A partial save that moves a frame from a page it does not carry removes the frame's old
    // row there; the index, which replaced only the carried pages, still holds it.
    auto counted = count_file_frames(db, changed.id);
    if (!counted) {
      caught_up = Status(counted.failure());
    } else if (counted.value() != index.live_frames_of_file(changed.id)) {
      IndexScope whole{IndexScope::Kind::kFile, changed.id, {}};
      IndexBatch file_batch;
      caught_up = read_scope(db, whole, file_batch);
      if (caught_up) index.apply(whole, file_batch);
    }
  }
  if (!caught_up) {
    // The change is in the library but the index missed it: the index is built again.
    std::fprintf(stderr, "Tessary could not update the search index: %s\n", caught_up.error().c_str());
    ready = false;
    lock.unlock();
    rebuild_index();
  }
  return ok_status();
}

Result<std::string> Library::save(std::string buffer, size_t offset, const std::string& workspace_id) {
  auto body = std::make_shared<std::string>(std::move(buffer));
  Engine& engine = *engine_;
  return engine.writer.run<std::string>([&engine, body, offset,
                                         workspace_id](sqlite::Database& db) -> Result<std::string> {
    std::string now = engine.clock();
    const size_t payload_bytes = body->size() - std::min(offset, body->size());
    auto payload = read_payload(*body, offset);
    if (!payload) return payload.failure();
    if (engine.thumbnails) keep_payload_thumbnails(*engine.thumbnails, payload.value());
    drop_unshowable_thumbnails(payload.value(), engine.web_thumbnails, /*data_urls_kept_in_rows=*/!engine.thumbnails);
    const std::string file_id = file_row_id(workspace_id, payload.value().file_key);
    // While the rows are written, a second thread builds what the index takes of them from the
    // payload. A large payload is let go first and its rows read back, to hold less at once.
    std::future<std::unique_ptr<PayloadBatch>> building;
    if (payload_bytes <= engine.payload_batch_limit) {
      std::shared_lock lock(engine.index_mutex);
      if (engine.ready) {
        building = std::async(
            std::launch::async, [&payload, &file_id, &workspace_id, &now, open_used = engine.index.open_used()] {
              auto built = std::make_unique<PayloadBatch>(payload.value(), file_id, workspace_id, now);
              built->batch().prepare(open_used);
              return built;
            });
      }
    }
    std::vector<int64_t> rowids;
    std::optional<sqlite::Transaction> transaction;
    Result<SavedFile> written = [&]() -> Result<SavedFile> {
      auto begun = sqlite::Transaction::begin(db);
      if (!begun) return begun.failure().prefixed("Could not save the file: ");
      transaction.emplace(std::move(begun.value()));
      return write_payload(db, payload.value(), workspace_id, now, building.valid() ? &rowids : nullptr);
    }();
    std::unique_ptr<PayloadBatch> built = building.valid() ? building.get() : nullptr;
    if (!written) return save_failure(written.failure());
    if (built) built->number_rows(rowids);
    payload = fail("saved");  // the payload's views go before the text they view
    std::string().swap(*body);
    if (auto done = engine.commit_and_index(db, *transaction, written.value().changed,
                                            built ? &built->batch() : nullptr, payload_bytes);
        !done) {
      return save_failure(done.failure().prefixed("Could not save the file: "));
    }
    // Saves leave freed memory behind (payloads, text read back); once they add up to a large
    // amount it is handed back, so a file sent page by page does not pile it up either.
    engine.saved_since_trim += payload_bytes;
    if (engine.saved_since_trim >= kTrimAfterBytes) {
      malloc_trim(0);
      engine.saved_since_trim = 0;
    }
    return written.value().file_id;
  });
}

Status Library::Engine::remove(std::function<Result<IndexScope>(sqlite::Database&)> removal) {
  return writer.run<Unit>([this, &removal](sqlite::Database& db) -> Result<Unit> {
    auto transaction = sqlite::Transaction::begin(db);
    if (!transaction) return transaction.failure();
    auto removed = removal(db);
    if (!removed) return removed.failure();
    if (auto indexed = commit_and_index(db, transaction.value(), removed.value()); !indexed) return indexed.failure();
    {
      std::lock_guard lock(vectors_mutex);
      if (vectors) vectors->forget(removed.value());
    }
    remove_unused_thumbnails(db);
    return Unit{};
  });
}

Status Library::delete_page(const std::string& page_id) {
  return engine_->remove(
      [this, &page_id](sqlite::Database& db) { return library::delete_page(db, page_id, engine_->clock()); });
}

Status Library::delete_file(const std::string& file_id) {
  return engine_->remove([&file_id](sqlite::Database& db) { return library::delete_file(db, file_id); });
}

Status Library::clear(const std::string& workspace_id) {
  return engine_->remove([&workspace_id](sqlite::Database& db) { return clear_workspace(db, workspace_id); });
}

Status Library::record_search(const std::string& query, int64_t result_count) {
  return engine_->writer.run<Unit>([this, &query, result_count](sqlite::Database& db) -> Result<Unit> {
    return record_search_event(db, query, result_count, engine_->clock());
  });
}

Status Library::record_sync_job(const std::string& status, int64_t progress) {
  return engine_->writer.run<Unit>([this, &status, progress](sqlite::Database& db) -> Result<Unit> {
    return library::record_sync_job(db, status, progress, engine_->clock());
  });
}

Result<std::optional<std::string>> Library::state(const std::string& key) {
  std::lock_guard lock(engine_->read_mutex);
  return read_state(engine_->read_db, key);
}

Status Library::keep_state(const std::string& key, const std::string& value) {
  return engine_->writer.run<Unit>(
      [&key, &value](sqlite::Database& db) -> Result<Unit> { return library::keep_state(db, key, value); });
}

Result<std::string> Library::files_json(const std::string& workspace_id) {
  std::lock_guard lock(engine_->read_mutex);
  return library::files_json(engine_->read_db, workspace_id);
}

Result<std::string> Library::pages_json(const std::string& workspace_id) {
  std::lock_guard lock(engine_->read_mutex);
  return library::pages_json(engine_->read_db, workspace_id);
}

}  // namespace tessary::library
