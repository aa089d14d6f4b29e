#include "figma/response_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "figma/diagnostics.h"
#include "figma/text_decoding.h"
#include "foundation/base64.h"
#include "foundation/storage.h"
#include "foundation/utf8.h"

namespace tessary::figma {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCachedPathPrefix = "/files/";

// A temporary file that is closed and removed again unless it was renamed into place.
class TempFile {
 public:
  explicit TempFile(std::string name_template) : name_(std::move(name_template)) {
    fd_ = ::mkostemp(name_.data(), O_CLOEXEC);
    if (fd_ < 0) {
      open_error_ = std::strerror(errno);
      renamed_ = true;  // nothing was created, so nothing to remove
    }
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!renamed_) ::unlink(name_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Each step gives the system's error text, empty on success.
  [[nodiscard]] const std::string& open_error() const { return open_error_; }
  [[nodiscard]] std::string write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::strerror(errno);
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }
  [[nodiscard]] std::string close() {
    int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? std::string() : std::strerror(errno);
  }
  [[nodiscard]] std::string rename_to(const fs::path& target) {
    if (::rename(name_.c_str(), target.c_str()) != 0) return std::strerror(errno);
    renamed_ = true;
    return {};
  }

 private:
  std::string name_;
  int fd_ = -1;
  std::string open_error_;
  bool renamed_ = false;
};

// Writes `body` to a temporary file in `folder` and renames it onto `target`, so a reader
// never takes a half-written file for an answer. The temporary name is short and fixed in
// length: whether a cache name fits the file system depends on that name alone. Gives the
// system's error text, empty on success.
std::string replace_file(const fs::path& folder, const fs::path& target, std::string_view body) {
  TempFile temp((folder / ".partial-XXXXXX").string());
  std::string reason = temp.open_error();
  if (reason.empty()) reason = temp.write_all(body);
  if (reason.empty()) reason = temp.close();
  if (reason.empty()) reason = temp.rename_to(target);
  return reason;
}

fs::path cache_folder() { return app_support_dir() / "figma-api-cache"; }

}  // namespace

std::string figma_response_cache_name(std::string_view path) { return base64url_encode_unpadded(path) + ".json"; }

fs::path figma_response_cache_path(std::string_view path) { return cache_folder() / figma_response_cache_name(path); }

std::optional<std::string> read_cached_figma_response(std::string_view path) {
  if (!path.starts_with(kCachedPathPrefix)) return std::nullopt;
  std::ifstream file(figma_response_cache_path(path), std::ios::binary);
  if (!file) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad() || !is_valid_utf8(text)) return std::nullopt;
  return text;
}

void write_cached_figma_response(std::string_view path, std::string_view body) {
  if (!path.starts_with(kCachedPathPrefix)) return;
  fs::path folder = cache_folder();
  std::error_code ignored;
  fs::create_directories(folder, ignored);  // a failure shows up as the write's own error
  std::string reason = replace_file(folder, folder / figma_response_cache_name(path), body);
  if (!reason.empty()) {
    write_diagnostic_line("Tessary could not cache Figma response for " + std::string(path) + ": " + reason);
  }
}

}  // namespace tessary::figma
