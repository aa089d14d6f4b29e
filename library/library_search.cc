// The library's search side: building the index at start, and answering searches from it with
// a small cache of recent answers.
#include <malloc.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <deque>

#include "library/engine.h"
#include "library/index/index_source.h"
#include "library/index/text_fold.h"
#include "library/store/blank_search.h"
#include "library/store/ids.h"
#include "library/store/listings.h"

namespace tessary::library {
namespace {

constexpr size_t kBuildBatchFrames = 8192;
// Answers cached_answer keeps, newest first. A hit does not move its entry, so the one made
// longest ago goes first.
constexpr size_t kCachedSearches = 2;

}  // namespace

// Fills a local index from its own read-only connection without holding index_mutex, then takes
// the lock to install it and catch up with the scopes in pending. ready is set after a failure
// too, so waiters wake and find build_error instead of waiting on.
void Library::Engine::build_index() {
  // The build, and the threads it starts, run only on time nothing else wants, so the window
  // opens and paints at full speed beside it; a search waiting for the index gets what is idle.
  sched_param idle{};
  // The result is not looked at: if the call fails, the build merely runs at its usual priority.
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
  SearchIndex built;
  auto db = sqlite::Database::open(file, sqlite::OpenMode::kReadOnly);
  Status read = db ? ok_status() : Status(db.failure());
  if (read) {
    (void)db.value().exec("PRAGMA busy_timeout = 5000");
    // One thread reads and folds the frames while this one merges them into the index.
    std::mutex handoff_mutex;
    std::condition_variable handoff_changed;
    std::deque<IndexBatch> handoff;
    bool reading = true;
    std::thread reader([&] {
      // Carries the last segment's fill from batch to batch, so prepare can run before the earlier
      // batches are merged. This holds only while batches are merged in the order they were read,
      // which the queue keeps.
      uint32_t open_used = SearchIndex::kSegmentSlots;  // the index starts without segments
      read = read_library(db.value(), kBuildBatchFrames, [&](IndexBatch&& batch) {
        batch.prepare(open_used);
        open_used = IndexBatch::used_after(open_used, batch.frames().size());
        std::unique_lock lock(handoff_mutex);
        // At most two batches wait, which bounds the memory used when merging falls behind
        // reading.
        handoff_changed.wait(lock, [&] { return handoff.size() < 2; });
        handoff.push_back(std::move(batch));
        handoff_changed.notify_all();
      });
      std::lock_guard lock(handoff_mutex);
      // Changed under the lock, so the merging thread cannot miss it between testing its condition
      // and going to sleep.
      reading = false;
      handoff_changed.notify_all();
    });
    while (true) {
      IndexBatch batch;
      {
        std::unique_lock lock(handoff_mutex);
        handoff_changed.wait(lock, [&] { return !handoff.empty() || !reading; });
        // An empty queue here means reading has ended; batches left by a finished reader are still
        // merged first.
        if (handoff.empty()) break;
        batch = std::move(handoff.front());
        handoff.pop_front();
        handoff_changed.notify_all();
      }
      built.apply(IndexScope{}, batch);
    }
    // The reader's thread writes read, so it may be looked at only after the join.
    reader.join();
    built.shrink();
  }
  std::unique_lock lock(index_mutex);
  if (!read) {
    build_error = "Could not read the library for search: " + read.error();
  } else {
    index = std::move(built);
    // The build may have read these scopes before they changed, so each is read again and applied
    // over the result. The exclusive lock stays held, so no search sees the index before it has
    // caught up.
    for (const IndexScope& changed : pending) {
      IndexBatch batch;
      if (auto caught_up = read_scope(db.value(), changed, batch); !caught_up) {
        build_error = "Could not read the library for search: " + caught_up.error();
        break;
      }
      index.apply(changed, batch);
    }
  }
  pending.clear();
  ready = true;
  lock.unlock();
  ready_changed.notify_all();
  malloc_trim(0);  // the build's batches are gone
}

// Joins the former build first, as assigning to a joinable std::thread ends the program. The
// caller must not hold index_mutex: the build needs it to finish, and the join would wait forever.
void Library::Engine::rebuild_index() {
  if (builder.joinable()) builder.join();
  builder = std::thread([this] { build_index(); });
}

// Returns after a failed build as well; it tells only that the build is over.
void Library::wait_until_ready() {
  std::shared_lock lock(engine_->index_mutex);
  engine_->ready_changed.wait(lock, [&] { return engine_->ready; });
}

std::pair<size_t, size_t> Library::index_bytes() {
  std::shared_lock lock(engine_->index_mutex);
  engine_->ready_changed.wait(lock, [&] { return engine_->ready; });
  return {engine_->index.text_bytes(), engine_->index.other_bytes()};
}

// Run with the index held and built: the answer of the cache, or one made now and kept.
Result<std::shared_ptr<const Library::Engine::CachedSearch>> Library::Engine::cached_answer(
    const SearchRequest& request) {
  std::shared_ptr<const CachedSearch> found;
  {
    std::lock_guard cache_lock(cache_mutex);
    for (const auto& cached : cache) {
      // The index version is part of the key, so any change to the index makes older answers miss
      // without the cache being cleared.
      if (cached->workspace_id == request.workspace_id && cached->query == request.query &&
          cached->file_id == request.file_id && cached->answer.version == index.version()) {
        found = cached;
      }
    }
  }
  if (!found) {
    // Each search that misses the cache takes a higher number. search_frames gets the counter and
    // its own number, so it can tell that a newer search has begun and give up, which comes back
    // as kSuperseded.
    uint64_t mine = ++latest_search;
    SearchScope scope;
    scope.file_in_scope.resize(index.files().size(), 0);
    for (size_t f = 0; f < index.files().size(); ++f) {
      const auto& file = index.files()[f];
      scope.file_in_scope[f] =
          file.workspace == request.workspace_id && (!request.file_id || file.id == *request.file_id);
    }
    // One search at a time can use the piece memory. Another running beside it goes without rather
    // than wait.
    std::unique_lock memory_lock(memory_mutex, std::try_to_lock);
    PieceMemory* memory_in_use = nullptr;
    if (memory_lock.owns_lock()) {
      memory.use_for(index.version(), request.workspace_id + '\n' + request.file_id.value_or(""));
      memory_in_use = &memory;
    }
    auto hits = search_frames(index, request.query, scope, SearchCancel{&latest_search, mine}, memory_in_use);
    if (memory_lock.owns_lock()) memory_lock.unlock();
    if (!hits) return fail(Library::kSuperseded);
    auto made = std::make_shared<CachedSearch>(
        CachedSearch{request.workspace_id, request.query, request.file_id, answer_of(index, std::move(hits.value()))});
    found = made;
    std::lock_guard cache_lock(cache_mutex);
    cache.insert(cache.begin(), made);
    if (cache.size() > kCachedSearches) cache.resize(kCachedSearches);
  }
  return found;
}

// Gives the hits of the exact search as sorted row hashes, for related_json to leave out. It waits
// for the build; a query that folds to nothing gives an empty list, not an error.
Status Library::Engine::exact_frame_ids(const SearchRequest& request, std::vector<uint64_t>& ids) {
  std::shared_lock lock(index_mutex);
  ready_changed.wait(lock, [&] { return ready; });
  if (build_error) return fail(*build_error);
  ids.clear();
  if (fold_text(request.query).empty()) return ok_status();
  auto found = cached_answer(request);
  if (!found) return found.failure();
  ids.reserve(found.value()->answer.hits.size());
  for (const SearchHit& hit : found.value()->answer.hits) {
    ids.push_back(node_row_hash(index.files()[index.file_of(hit.slot)].id, index.node_id(hit.slot)));
  }
  std::sort(ids.begin(), ids.end());
  return ok_status();
}

// Answers from the index, waiting for it if need be, except that a blank query during the build is
// answered from the database at once. The shared index lock is held until the rows are written, as
// the hits refer to slots of this very index.
Result<std::string> Library::search_json(const SearchRequest& request) {
  Engine& engine = *engine_;
  std::shared_lock lock(engine.index_mutex);
  if (!engine.ready && fold_text(request.query).empty()) {
    // Versions of these answers count commits, well clear of the index's own.
    const uint64_t version = (uint64_t{1} << 52) + engine.commits;
    // commits has been read by now, and the database read needs only read_mutex, so the build is
    // not kept from installing its index.
    lock.unlock();
    std::lock_guard read_lock(engine.read_mutex);
    return blank_search_json(engine.read_db, request, version);
  }
  engine.ready_changed.wait(lock, [&] { return engine.ready; });
  if (engine.build_error) return fail(*engine.build_error);
  const SearchIndex& index = engine.index;

  auto found = engine.cached_answer(request);
  if (!found) return found.failure();

  // Taken while index_mutex is held; code that needs both must take them in this order or risk a
  // deadlock.
  std::lock_guard read_lock(engine.read_mutex);
  auto records = FrameRecords::prepare(engine.read_db);
  if (!records) return records.failure();
  return window_json(index, found.value()->answer, request,
                     [&records](int64_t rowid, std::string_view extra, std::string& out) {
                       return records.value().append(rowid, extra, out);
                     });
}

}  // namespace tessary::library
