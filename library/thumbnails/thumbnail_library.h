#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/result.h"

namespace tessary::library {

// Which web links a thumbnail may be: pictures to fetch from Figma's image hosts.
using WebThumbnailRule = std::function<bool(std::string_view link)>;

// What keeping thumbnails needs of the library: the frames still pointing at the web, and a
// fetched picture put in a link's place.
class ThumbnailLibrary {
 public:
  virtual ~ThumbnailLibrary() = default;
  // Up to `limit` thumbnails still to keep as files: web links, and pictures earlier versions
  // stored in the row as data URLs.
  [[nodiscard]] virtual Result<std::vector<std::string>> remote_thumbnails(size_t limit) = 0;
  [[nodiscard]] virtual Result<size_t> remote_thumbnail_count() = 0;
  // Keeps the compact picture fetched for `link` and points every frame and cover showing the
  // link at it; without a picture they get the placeholder instead.
  [[nodiscard]] virtual Status replace_thumbnail(const std::string& link, std::optional<std::string> picture) = 0;
  // Gives the placeholder back to frames whose kept picture has gone missing and deletes kept
  // pictures that nothing shows; gives how many frames lost a missing picture.
  [[nodiscard]] virtual Result<size_t> tidy_thumbnails() = 0;
};

}  // namespace tessary::library
