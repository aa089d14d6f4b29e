#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "foundation/result.h"

namespace tessary::library {

// Where the page finds a kept thumbnail: this prefix and the file's name.
inline constexpr std::string_view kThumbnailAddress = "tessary://app/thumbnails/";

// The thumbnails kept on disk, one file per picture, named by a hash of its bytes so that a
// picture kept twice is one file. Thread-safe: files are written whole and renamed into place.
class ThumbnailStore {
 public:
  // Turns an image file's bytes into the compact picture kept on disk.
  using Encoder = std::function<Result<std::string>(std::string_view image_bytes)>;

  ThumbnailStore(std::filesystem::path folder, Encoder encode);

  // Keeps a picture; gives its address.
  [[nodiscard]] Result<std::string> keep(std::string_view image_bytes) const;
  // The two halves of `keep`: the compact picture made from an image file's bytes, and the
  // address of that picture once written.
  [[nodiscard]] Result<std::string> compact(std::string_view image_bytes) const { return encode_(image_bytes); }
  [[nodiscard]] Result<std::string> put(std::string_view compact_picture) const;
  // Keeps the picture of a base64 "data:image/…" URL; gives its address.
  [[nodiscard]] Result<std::string> keep_data_url(std::string_view data_url) const;
  // The image bytes a base64 "data:image/…" URL holds.
  [[nodiscard]] static Result<std::string> data_url_bytes(std::string_view data_url);

  // The kept file's name in one of our addresses; nothing for any other text.
  [[nodiscard]] static std::optional<std::string_view> name_in(std::string_view address);
  // The file of a kept picture's name; nothing for a name this store never gives.
  [[nodiscard]] std::optional<std::filesystem::path> file_of(std::string_view name) const;
  [[nodiscard]] bool has(std::string_view name) const;
  // The names of every kept picture.
  [[nodiscard]] std::vector<std::string> names() const;
  // Deletes every kept picture whose name is not in `in_use`; gives how many went.
  size_t remove_unused(const std::unordered_set<std::string>& in_use) const;

  [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  Encoder encode_;
};

}  // namespace tessary::library
