#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/result.h"
#include "library/library.h"
#include "library/library_file.h"
#include "library/thumbnails/thumbnail_fetcher.h"
#include "library/thumbnails/thumbnail_store.h"

namespace tessary {

// How the library in use keeps its thumbnails: the store of kept pictures, the web links it may
// fetch, and how it downloads one.
struct ThumbnailKeeping {
  std::shared_ptr<const library::ThumbnailStore> store;
  library::WebThumbnailRule fetchable;
  library::ThumbnailFetcher::Download download;
};

// The library the app uses, with its thumbnail fetcher, or why there is none. When the file was
// damaged a fresh library may take its place while the app runs; every caller asks for the
// library of the moment and holds it for the length of its call. Thread-safe.
class LibraryInUse {
 public:
  // Opens the library at `file`; a damaged file is put aside under a name dated `stamp`. `clock`
  // is the library's (tests and the probe set their own).
  LibraryInUse(std::filesystem::path file, const std::string& stamp, std::optional<ThumbnailKeeping> thumbnails = {},
               library::Library::Clock clock = {});
  ~LibraryInUse();
  LibraryInUse(const LibraryInUse&) = delete;
  LibraryInUse& operator=(const LibraryInUse&) = delete;

  // The library, or why it is not open.
  [[nodiscard]] Result<std::shared_ptr<library::Library>> get() const;
  // {"state":"open"}, or the problem: {"state":"damaged"|"newer"|"failed","message":…,"keptAs":…}.
  [[nodiscard]] std::string state_json() const;
  // Opens a fresh library in place of a damaged one; gives the new state.
  [[nodiscard]] Result<std::string> start_fresh();

  // Says a save happened: the fetcher looks for web links to keep, and `after_save` is told.
  void saved();
  // Called after every save from here on (set once, before the services start).
  void after_each_save(std::function<void()> after_save) { after_save_ = std::move(after_save); }
  // How the background fetch of thumbnails stands, as {"remaining":N,"kept":N}.
  [[nodiscard]] std::string thumbnail_status_json() const;

 private:
  // Puts `library` in use, with a fetcher of its own.
  void use(std::unique_ptr<library::Library> library);

  const std::filesystem::path file_;
  const std::optional<ThumbnailKeeping> thumbnails_;
  const library::Library::Clock clock_;
  mutable std::mutex mutex_;
  std::shared_ptr<library::Library> library_;           // guarded by mutex_
  std::shared_ptr<library::ThumbnailFetcher> fetcher_;  // guarded by mutex_; goes before its library
  library::LibraryProblem problem_;                     // guarded by mutex_
  std::function<void()> after_save_;                    // set before any save
};

}  // namespace tessary
