#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

#include "foundation/result.h"
#include "library/thumbnails/thumbnail_library.h"
#include "library/thumbnails/thumbnail_store.h"

namespace tessary::library {

// One fetched answer: its HTTP status and body bytes.
struct FetchedImage {
  long status = 0;
  std::string bytes;
};

// Fetches, in the background, the pictures of thumbnails that still point at the web (links
// Figma's render endpoint gives, which expire) and keeps them in the library's store, a few at a
// time and never in a save's way. A link that is gone (403, 404, 410) or is no picture leaves
// its frames their placeholder, to be rendered again on the next sync; a link that fails for
// another reason is tried again on the next wake. Pictures that earlier versions stored in the
// row as data URLs are kept as files the same way. At its first wake it also tidies the store.
class ThumbnailFetcher {
 public:
  using Download = std::function<Result<FetchedImage>(const std::string& link)>;

  ThumbnailFetcher(ThumbnailLibrary& library, std::shared_ptr<const ThumbnailStore> store, Download download,
                   size_t at_once = 3);
  ~ThumbnailFetcher();
  ThumbnailFetcher(const ThumbnailFetcher&) = delete;
  ThumbnailFetcher& operator=(const ThumbnailFetcher&) = delete;

  // Says that links may be waiting (at start, after a save).
  void wake();
  // How many links the current round still has to fetch, and how many pictures were kept since start.
  [[nodiscard]] size_t remaining() const { return remaining_; }
  [[nodiscard]] size_t kept() const { return kept_; }
  // {"remaining":N,"kept":N}
  [[nodiscard]] std::string status_json() const;
  // Waits until no round runs and none is asked for (tests).
  void wait_until_idle();

 private:
  void loop();
  // Fetches and keeps one link's picture; false when it failed in a way worth trying again.
  bool fetch_one(const std::string& link);

  ThumbnailLibrary& library_;
  std::shared_ptr<const ThumbnailStore> store_;
  Download download_;
  size_t at_once_;
  std::atomic<size_t> remaining_{0};
  std::atomic<size_t> kept_{0};
  std::unordered_set<std::string> failed_;  // the loop thread's only: links to leave until the next wake

  std::mutex mutex_;
  std::condition_variable changed_;
  bool woken_ = false;     // guarded by mutex_
  bool busy_ = false;      // guarded by mutex_
  bool stopping_ = false;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace tessary::library
