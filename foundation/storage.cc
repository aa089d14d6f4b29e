#include "foundation/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "foundation/app_info.h"

namespace tessary {
namespace fs = std::filesystem;

namespace {
fs::path home_or_working_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr) return fs::path(home);
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return fs::path(".");
  return cwd;
}
}  // namespace

fs::path app_support_dir() { return home_or_working_dir() / "Library" / "Application Support" / kProductName; }

fs::path app_runtime_dir() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / "tessary";
  return app_support_dir();
}

fs::path app_config_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  fs::path base = (xdg != nullptr && xdg[0] == '/') ? fs::path(xdg) : home_or_working_dir() / ".config";
  return base / kAppIdentifier;
}

bool write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string write_file_atomically(const fs::path& path, std::string_view contents) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  static std::atomic<unsigned> counter{0};
  fs::path temp = path;
  temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::strerror(errno);
  if (!write_fully(fd, contents)) {
    std::string reason = std::strerror(errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return reason;
  }
  if (::close(fd) != 0) {
    std::string reason = std::strerror(errno);
    ::unlink(temp.c_str());
    return reason;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    std::string reason = std::strerror(errno);
    ::unlink(temp.c_str());
    return reason;
  }
  return {};
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path, size_t most_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> bytes;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
      static_cast<uint64_t>(info.st_size) <= most_bytes) {
    std::string body(static_cast<size_t>(info.st_size), '\0');
    size_t filled = 0;
    while (filled < body.size()) {
      ssize_t n = ::read(fd, body.data() + filled, body.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      filled += static_cast<size_t>(n);
    }
    body.resize(filled);
    bytes = std::move(body);
  }
  ::close(fd);
  return bytes;
}

}  // namespace tessary
