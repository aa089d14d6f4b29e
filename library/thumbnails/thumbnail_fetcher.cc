#include "library/thumbnails/thumbnail_fetcher.h"

#include <algorithm>
#include <future>
#include <vector>

namespace tessary::library {
namespace {

constexpr size_t kLinksPerRound = 240;

bool is_gone(long status) { return status == 403 || status == 404 || status == 410; }

}  // namespace

ThumbnailFetcher::ThumbnailFetcher(ThumbnailLibrary& library, std::shared_ptr<const ThumbnailStore> store,
                                   Download download, size_t at_once)
    : library_(library),
      store_(std::move(store)),
      download_(std::move(download)),
      at_once_(std::max<size_t>(1, at_once)) {
  thread_ = std::thread([this] { loop(); });
}

ThumbnailFetcher::~ThumbnailFetcher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void ThumbnailFetcher::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  changed_.notify_all();
}

std::string ThumbnailFetcher::status_json() const {
  return "{\"remaining\":" + std::to_string(remaining_) + ",\"kept\":" + std::to_string(kept_) + "}";
}

void ThumbnailFetcher::wait_until_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stopping_ || (!woken_ && !busy_); });
}

bool ThumbnailFetcher::fetch_one(const std::string& link) {
  std::optional<std::string> picture;
  if (link.starts_with("data:")) {
    // A picture an earlier version stored in the row: kept as a file, or the placeholder when
    // it holds no picture.
    if (auto bytes = ThumbnailStore::data_url_bytes(link)) {
      if (auto compact = store_->compact(bytes.value())) picture = std::move(compact.value());
    }
  } else {
    auto fetched = download_(link);
    if (!fetched || (fetched.value().status != 200 && !is_gone(fetched.value().status))) return false;
    if (fetched.value().status == 200) {
      if (auto compact = store_->compact(fetched.value().bytes)) picture = std::move(compact.value());
    }
  }
  bool keeps = picture.has_value();
  // A library that cannot take the change (a full disk) sees the link again at the next wake.
  if (!library_.replace_thumbnail(link, std::move(picture))) return false;
  if (keeps) ++kept_;
  return true;
}

void ThumbnailFetcher::loop() {
  bool tidied = false;
  while (true) {
    {
      std::unique_lock lock(mutex_);
      busy_ = false;
      changed_.notify_all();
      changed_.wait(lock, [this] { return woken_ || stopping_; });
      if (stopping_) return;
      woken_ = false;
      busy_ = true;
      failed_.clear();
    }
    if (!tidied) {
      (void)library_.tidy_thumbnails();
      tidied = true;
    }
    // Everything still to keep is counted once a wake; each fetch, kept or failed, takes one off.
    auto total = library_.remote_thumbnail_count();
    remaining_ = total ? total.value() : 0;
    while (true) {
      auto listed = library_.remote_thumbnails(kLinksPerRound + failed_.size());
      if (!listed) break;
      std::vector<std::string> links;
      for (auto& link : listed.value()) {
        if (!failed_.contains(link)) links.push_back(std::move(link));
      }
      if (links.empty()) break;
      // Links saved since the count still show in what is left.
      remaining_ = std::max<size_t>(remaining_, links.size());
      // A few fetches at once, each taking the next link; the failed set is the loop's own, so
      // each fetch lists its failures apart.
      std::atomic<size_t> next{0};
      std::vector<std::future<std::vector<std::string>>> fetching;
      for (size_t i = 0; i < std::min(at_once_, links.size()); ++i) {
        fetching.push_back(std::async(std::launch::async, [&] {
          std::vector<std::string> failed;
          for (size_t at = next++; at < links.size(); at = next++) {
            if (!fetch_one(links[at])) failed.push_back(links[at]);
            --remaining_;
            std::lock_guard lock(mutex_);
            if (stopping_) break;
          }
          return failed;
        }));
      }
      for (auto& done : fetching) {
        for (auto& link : done.get()) failed_.insert(std::move(link));
      }
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    remaining_ = 0;
  }
}

}  // namespace tessary::library
