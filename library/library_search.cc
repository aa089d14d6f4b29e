#include "library/library.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>

#include <future>

#include "foundation/json_text.h"
#include "library/store/blank_search.h"
#include "library/index/index_source.h"
#include "library/store/listings.h"
#include "library/index/text_fold.h"

// The library's search side: building the index at start, and answering searches from it with
// a small cache of recent answers.
namespace tessary::library {
namespace {

constexpr size_t kBuildBatchFrames = 8192;
constexpr size_t kCachedSearches = 2;

struct SearchKey {
  std::string workspace_id, query;
  std::optional<std::string> file_id;
  bool operator==(const SearchKey&) const = default;
};

}  // namespace

// A search's ordered results, with the page tallies of its list, for the index version it was
// made from. Windows of the same search are cut from it.
struct Library::CachedSearch {
  SearchKey key;
  uint64_t version = 0;
  std::vector<SearchHit> hits;
  std::string pages_json;  // [{"name":…,"count":…}], in order of first appearance
};

void Library::build_index() {
  // The build, and the threads it starts, run only on time nothing else wants, so the window
  // opens and paints at full speed beside it; a search waiting for the index gets what is idle.
  sched_param idle{};
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
  SearchIndex built;
  auto db = sqlite::Database::open(file_, sqlite::OpenMode::kReadOnly);
  Status read = db ? ok_status() : Status(db.failure());
  if (read) {
    (void)db.value().exec("PRAGMA busy_timeout = 5000");
    // One thread reads and folds the frames while this one merges them into the index.
    std::mutex handoff_mutex;
    std::condition_variable handoff_changed;
    std::deque<IndexBatch> handoff;
    bool reading = true;
    std::thread reader([&] {
      uint32_t open_used = SearchIndex::kSegmentSlots;  // the index starts without segments
      read = read_library(db.value(), kBuildBatchFrames, [&](IndexBatch&& batch) {
        batch.prepare(open_used);
        open_used = IndexBatch::used_after(open_used, batch.frames().size());
        std::unique_lock lock(handoff_mutex);
        handoff_changed.wait(lock, [&] { return handoff.size() < 2; });
        handoff.push_back(std::move(batch));
        handoff_changed.notify_all();
      });
      std::lock_guard lock(handoff_mutex);
      reading = false;
      handoff_changed.notify_all();
    });
    while (true) {
      IndexBatch batch;
      {
        std::unique_lock lock(handoff_mutex);
        handoff_changed.wait(lock, [&] { return !handoff.empty() || !reading; });
        if (handoff.empty()) break;
        batch = std::move(handoff.front());
        handoff.pop_front();
        handoff_changed.notify_all();
      }
      built.apply(IndexScope{}, batch);
    }
    reader.join();
    built.shrink();
  }
  std::unique_lock lock(index_mutex_);
  if (!read) {
    build_error_ = "Could not read the library for search: " + read.error();
  } else {
    index_ = std::move(built);
    for (const IndexScope& changed : pending_) {
      IndexBatch batch;
      if (auto caught_up = read_scope(db.value(), changed, batch); !caught_up) {
        build_error_ = "Could not read the library for search: " + caught_up.error();
        break;
      }
      index_.apply(changed, batch);
    }
  }
  pending_.clear();
  ready_ = true;
  lock.unlock();
  ready_changed_.notify_all();
  malloc_trim(0);  // the build's batches are gone
}

void Library::wait_until_ready() {
  std::shared_lock lock(index_mutex_);
  ready_changed_.wait(lock, [&] { return ready_; });
}

std::pair<size_t, size_t> Library::index_bytes() {
  std::shared_lock lock(index_mutex_);
  ready_changed_.wait(lock, [&] { return ready_; });
  return {index_.text_bytes(), index_.other_bytes()};
}

Result<std::string> Library::search_json(const SearchRequest& request) {
  SearchKey key{request.workspace_id, request.query, request.file_id};
  std::shared_lock lock(index_mutex_);
  if (!ready_ && fold_text(request.query).empty()) {
    // Versions of these answers count commits, well clear of the index's own.
    const uint64_t version = (uint64_t{1} << 52) + commits_;
    lock.unlock();
    std::lock_guard read_lock(read_mutex_);
    return blank_search_json(read_db_, request, version);
  }
  ready_changed_.wait(lock, [&] { return ready_; });
  if (build_error_) return fail(*build_error_);

  std::shared_ptr<const CachedSearch> found;
  {
    std::lock_guard cache_lock(cache_mutex_);
    for (const auto& cached : cache_) {
      if (cached->key == key && cached->version == index_.version()) found = cached;
    }
  }
  if (!found) {
    uint64_t mine = ++latest_search_;
    SearchScope scope;
    scope.file_in_scope.resize(index_.files().size(), 0);
    for (size_t f = 0; f < index_.files().size(); ++f) {
      const auto& file = index_.files()[f];
      scope.file_in_scope[f] = file.workspace == request.workspace_id && (!request.file_id || file.id == *request.file_id);
    }
    std::unique_lock memory_lock(memory_mutex_, std::try_to_lock);
    PieceMemory* memory = nullptr;
    if (memory_lock.owns_lock()) {
      memory_.use_for(index_.version(), request.workspace_id + '\n' + request.file_id.value_or(""));
      memory = &memory_;
    }
    auto hits = search_frames(index_, request.query, scope, SearchCancel{&latest_search_, mine}, memory);
    if (memory_lock.owns_lock()) memory_lock.unlock();
    if (!hits) return fail(kSuperseded);
    auto made = std::make_shared<CachedSearch>();
    made->key = key;
    made->version = index_.version();
    made->hits = std::move(hits.value());
    // Page tabs: each page name in order of first appearance, with its count.
    std::vector<uint32_t> counts(index_.page_names().size(), 0);
    std::vector<uint32_t> seen;
    for (const SearchHit& hit : made->hits) {
      if (counts[hit.page_name]++ == 0) seen.push_back(hit.page_name);
    }
    made->pages_json = "[";
    for (uint32_t name : seen) {
      if (made->pages_json.size() > 1) made->pages_json.push_back(',');
      made->pages_json += "{\"name\":";
      append_json_string(made->pages_json, index_.page_names()[name]);
      made->pages_json += ",\"count\":" + std::to_string(counts[name]) + "}";
    }
    made->pages_json.push_back(']');
    found = made;
    std::lock_guard cache_lock(cache_mutex_);
    cache_.insert(cache_.begin(), made);
    if (cache_.size() > kCachedSearches) cache_.resize(kCachedSearches);
  }

  // The page tab's list, then the window of it.
  const std::vector<SearchHit>* shown = &found->hits;
  std::vector<SearchHit> on_page;
  if (request.page_name) {
    const auto& names = index_.page_names();
    auto named = std::find(names.begin(), names.end(), *request.page_name);
    auto ordinal = static_cast<uint32_t>(named - names.begin());
    for (const SearchHit& hit : found->hits) {
      if (hit.page_name == ordinal) on_page.push_back(hit);
    }
    shown = &on_page;
  }
  std::string out = "{\"query\":";
  append_json_string(out, request.query);
  out += ",\"total\":" + std::to_string(found->hits.size());
  out += ",\"pages\":" + found->pages_json;
  out += ",\"shown\":" + std::to_string(shown->size());
  out += ",\"offset\":" + std::to_string(request.offset);
  out += ",\"version\":" + std::to_string(index_.version());
  out += ",\"rows\":[";
  std::lock_guard read_lock(read_mutex_);
  auto records = FrameRecords::prepare(read_db_);
  if (!records) return records.failure();
  size_t end = std::min(shown->size(), request.offset + std::min(request.limit, kMostRowsPerWindow));
  bool first = true;
  std::string extra;
  for (size_t i = std::min(request.offset, end); i < end; ++i) {
    const SearchHit& hit = (*shown)[i];
    extra = "\"score\":";
    append_json_number(extra, hit_score(index_, hit));
    extra += ",\"matchedFields\":" + labels_json(hit.labels);
    size_t before = out.size();
    if (!first) out.push_back(',');
    auto appended = records.value().append(index_.rowid(hit.slot), extra, out);
    if (!appended) return appended.failure();
    if (!appended.value()) {
      out.resize(before);  // gone from the database; cannot happen while the index is held
      continue;
    }
    first = false;
  }
  out += "]}";
  return out;
}

}  // namespace tessary::library
