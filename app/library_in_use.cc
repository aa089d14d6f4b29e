/*
 * Opens one library file when built and hands out shared ownership of it, so a caller's copy stays
 * valid after the lock is dropped. mutex_ guards the library, its fetcher and the problem
 * together, and use() runs with it already held. start_fresh() can later fill the place of a
 * damaged library, and saved() passes on the news of a save outside the lock.
 */
#include "app/library_in_use.h"

namespace tessary {

LibraryInUse::LibraryInUse(std::filesystem::path file, const std::string& stamp,
                           std::optional<ThumbnailKeeping> thumbnails, library::Library::Clock clock)
    : file_(std::move(file)), thumbnails_(std::move(thumbnails)), clock_(std::move(clock)) {
  library::OpenedLibrary opened = library::open_library_file(file_, stamp, clock_);
  std::lock_guard lock(mutex_);
  problem_ = std::move(opened.problem);
  if (opened.library) use(std::move(opened.library));
}

LibraryInUse::~LibraryInUse() = default;

void LibraryInUse::use(std::unique_ptr<library::Library> opened) {
  library_ = std::move(opened);
  if (!thumbnails_) return;
  library_->keep_thumbnails_in(thumbnails_->store, thumbnails_->fetchable);
  // The fetcher holds the library it fetches for, so that library outlives it.
  auto library = library_;
  auto* fetcher = new library::ThumbnailFetcher(*library, thumbnails_->store, thumbnails_->download);
  fetcher_ = std::shared_ptr<library::ThumbnailFetcher>(fetcher, [library](library::ThumbnailFetcher* f) { delete f; });
  fetcher_->wake();
}

Result<std::shared_ptr<library::Library>> LibraryInUse::get() const {
  std::lock_guard lock(mutex_);
  if (library_) return library_;
  return fail(problem_.message.empty() ? "The library is not open" : problem_.message);
}

std::string LibraryInUse::state_json() const {
  std::lock_guard lock(mutex_);
  return library::library_state_json(library_.get(), problem_);
}

Result<std::string> LibraryInUse::start_fresh() {
  std::lock_guard lock(mutex_);
  if (library_) return fail("The library is open");
  // Only a damaged file makes way for a new library; with any other problem this call leaves the
  // file alone.
  if (problem_.kind != library::LibraryProblem::Kind::kDamaged) return fail("A fresh library cannot be started here");
  auto fresh = library::Library::open(file_, clock_);
  if (!fresh) return fresh.failure().prefixed("Tessary could not start a fresh library: ");
  use(std::move(fresh.value()));
  // Cleared only once the new library is in use, so a failed attempt keeps the damaged state and
  // can be repeated.
  problem_ = {};
  return library::library_state_json(library_.get(), problem_);
}

void LibraryInUse::saved() {
  std::shared_ptr<library::ThumbnailFetcher> fetcher;
  {
    std::lock_guard lock(mutex_);
    // The copy keeps the fetcher alive while it is woken without the lock.
    fetcher = fetcher_;
  }
  if (fetcher) fetcher->wake();
  // mutex_ is free here, so the callback may ask for the library without deadlock.
  if (after_save_) after_save_();
}

std::string LibraryInUse::thumbnail_status_json() const {
  std::lock_guard lock(mutex_);
  return fetcher_ ? fetcher_->status_json() : std::string(R"({"remaining":0,"kept":0})");
}

}  // namespace tessary
