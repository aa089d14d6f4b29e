/*
 * Prepares a payload's frame thumbnails and cover: drop_unshowable_thumbnails blanks addresses
 * that cannot be shown, and keep_payload_thumbnails moves inline data URLs into the ThumbnailStore
 * and puts the resulting addresses in their place. Both edit the payload directly and clear
 * has_cover when the cover goes.
 */
#include "library/thumbnails/payload_thumbnails.h"

#include <algorithm>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "library/store/placeholder.h"

namespace tessary::library {
namespace {

bool is_data_url(std::string_view thumb) { return thumb.starts_with("data:"); }

// Without a fetchable rule, https addresses pass and http ones do not. Whatever is not a web
// address must be a readable data URL, and passes only if rows may hold those.
bool showable(std::string_view thumb, const WebThumbnailRule& fetchable, bool data_urls_kept_in_rows) {
  if (thumb.empty() || ThumbnailStore::name_in(thumb) || is_placeholder_thumb(thumb)) return true;
  if (thumb.starts_with("https://") || thumb.starts_with("http://")) {
    return fetchable ? fetchable(thumb) : thumb.starts_with("https://");
  }
  return data_urls_kept_in_rows && ThumbnailStore::data_url_bytes(thumb).ok();
}

}  // namespace

void drop_unshowable_thumbnails(Payload& payload, const WebThumbnailRule& fetchable, bool data_urls_kept_in_rows) {
  for (PayloadFrame& frame : payload.frames) {
    if (!showable(frame.thumb, fetchable, data_urls_kept_in_rows)) frame.thumb = {};
  }
  if (payload.has_cover && !showable(payload.cover, fetchable, data_urls_kept_in_rows)) {
    payload.cover = {};
    payload.has_cover = false;
  }
}

void keep_payload_thumbnails(const ThumbnailStore& store, Payload& payload) {
  // These point into payload.frames, which must not grow or shrink until the addresses are written
  // back.
  std::vector<std::string_view*> inline_thumbs;
  for (PayloadFrame& frame : payload.frames) {
    if (is_data_url(frame.thumb)) inline_thumbs.push_back(&frame.thumb);
  }
  if (payload.has_cover && is_data_url(payload.cover)) inline_thumbs.push_back(&payload.cover);
  if (inline_thumbs.empty()) return;

  // Decoding and encoding pictures is the slow part: it runs on every core.
  std::vector<std::string> addresses(inline_thumbs.size());
  // hardware_concurrency may return 0, which the clamp raises to 1.
  size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  workers = std::min(workers, inline_thumbs.size());
  std::vector<std::future<void>> running;
  for (size_t worker = 0; worker < workers; ++worker) {
    running.push_back(std::async(std::launch::async, [&, worker] {
      // Workers stride through the list: with 20 pictures and 8 workers, worker 3 takes 3, 11 and
      // 19. No two write the same slot of addresses, so no lock is needed.
      for (size_t i = worker; i < inline_thumbs.size(); i += workers) {
        auto kept = store.keep_data_url(*inline_thumbs[i]);
        if (kept) addresses[i] = std::move(kept.value());
      }
    }));
  }
  for (auto& done : running) done.get();
  for (size_t i = 0; i < inline_thumbs.size(); ++i) {
    // An empty address means the picture could not be kept, so its thumbnail is blanked.
    if (addresses[i].empty()) {
      *inline_thumbs[i] = {};
    } else {
      *inline_thumbs[i] = payload.unescaped.emplace_back(std::move(addresses[i]));
    }
  }
  if (payload.has_cover && payload.cover.empty()) payload.has_cover = false;
}

}  // namespace tessary::library
