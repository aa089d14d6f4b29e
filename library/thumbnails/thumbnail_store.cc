/*
 * Keeps compact pictures in one folder under names computed from their bytes, and translates
 * between those names, page addresses and file paths. An incoming image goes through the encoder,
 * then gets its name, and is written only if no file has that name yet. One strict check of the
 * name's form guards each way back from text to a file, so other files in the folder are neither
 * listed nor removed.
 */
#include "library/thumbnails/thumbnail_store.h"

#include <cstdint>
#include <system_error>

#include "foundation/base64.h"
#include "foundation/storage.h"

namespace tessary::library {
namespace {

constexpr std::string_view kExtension = ".jpg";
// Each hex digit carries 4 bits, so 32 digits hold the two 64-bit halves.
constexpr size_t kHashDigits = 32;

// 128 bits from two differently seeded 64-bit FNV-1a passes, each finished with a mixer: enough
// that two different pictures of one library never share a name.
std::string content_name(std::string_view bytes) {
  auto pass = [bytes](uint64_t hash) {
    for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ULL;
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdULL;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ULL;
    return hash ^ (hash >> 33);
  };
  char digits[kHashDigits + 1];
  uint64_t halves[2] = {pass(0xcbf29ce484222325ULL), pass(0x84222325cbf29ce4ULL ^ bytes.size())};
  for (size_t i = 0; i < kHashDigits; ++i) {
    // Digits run from the highest bits down: i = 0 takes the top four bits of the first half
    // (shift 60), i = 15 its lowest four (shift 0), and i = 16 starts the second half at shift 60
    // again.
    digits[i] = "0123456789abcdef"[(halves[i / 16] >> (60 - 4 * (i % 16))) & 15];
  }
  return std::string(digits, kHashDigits) + std::string(kExtension);
}

// Accepts exactly what content_name produces: 32 lowercase hex digits and the extension, 36
// characters in all. No path separator can pass, so a name joined to the folder stays directly
// inside it.
bool is_kept_name(std::string_view name) {
  if (name.size() != kHashDigits + kExtension.size() || !name.ends_with(kExtension)) return false;
  for (char c : name.substr(0, kHashDigits)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

ThumbnailStore::ThumbnailStore(std::filesystem::path folder, Encoder encode)
    : folder_(std::move(folder)), encode_(std::move(encode)) {}

Result<std::string> ThumbnailStore::keep(std::string_view image_bytes) const {
  auto picture = encode_(image_bytes);
  if (!picture) return picture.failure();
  return put(picture.value());
}

Result<std::string> ThumbnailStore::put(std::string_view compact_picture) const {
  std::string name = content_name(compact_picture);
  std::filesystem::path file = folder_ / name;
  std::error_code error;
  // The name stands for the content, so an existing file already holds this picture and the write
  // is skipped.
  if (!std::filesystem::exists(file, error)) {
    if (std::string problem = write_file_atomically(file, compact_picture); !problem.empty()) {
      return fail("Could not keep the thumbnail: " + problem);
    }
  }
  return std::string(kThumbnailAddress) + name;
}

Result<std::string> ThumbnailStore::data_url_bytes(std::string_view data_url) {
  constexpr std::string_view kPrefix = "data:image/";
  constexpr std::string_view kBase64 = ";base64,";
  // In "data:image/png;base64,AAAA" the marker is found at 14 and is 8 long, so the data to decode
  // starts at 22.
  size_t marker = data_url.find(kBase64);
  if (!data_url.starts_with(kPrefix) || marker == std::string_view::npos) {
    return fail("The thumbnail is not a base64 image data URL");
  }
  auto bytes = base64_decode(data_url.substr(marker + kBase64.size()));
  if (!bytes) return fail("The thumbnail's data URL does not hold base64");
  return std::move(*bytes);
}

Result<std::string> ThumbnailStore::keep_data_url(std::string_view data_url) const {
  auto bytes = data_url_bytes(data_url);
  if (!bytes) return bytes.failure();
  return keep(bytes.value());
}

// The name is a view into the given address and must not outlive that text.
std::optional<std::string_view> ThumbnailStore::name_in(std::string_view address) {
  if (!address.starts_with(kThumbnailAddress)) return std::nullopt;
  std::string_view name = address.substr(kThumbnailAddress.size());
  if (!is_kept_name(name)) return std::nullopt;
  return name;
}

std::optional<std::filesystem::path> ThumbnailStore::file_of(std::string_view name) const {
  if (!is_kept_name(name)) return std::nullopt;
  return folder_ / std::string(name);
}

bool ThumbnailStore::has(std::string_view name) const {
  std::error_code error;
  auto file = file_of(name);
  return file && std::filesystem::is_regular_file(*file, error);
}

// A folder that is missing or cannot be read gives an empty list, and an error midway ends the
// walk with the names found so far; nothing is thrown for either.
std::vector<std::string> ThumbnailStore::names() const {
  std::vector<std::string> found;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (is_kept_name(name)) found.push_back(std::move(name));
  }
  return found;
}

// The folder is listed here, after the caller built the set, so a picture put in between must be
// in the set too or it is deleted.
size_t ThumbnailStore::remove_unused(const std::unordered_set<std::string>& in_use) const {
  size_t removed = 0;
  for (const std::string& name : names()) {
    std::error_code error;
    // Removal reports false for a file already gone or one that could not be deleted, so neither
    // is counted.
    if (!in_use.contains(name) && std::filesystem::remove(folder_ / name, error)) ++removed;
  }
  return removed;
}

}  // namespace tessary::library
