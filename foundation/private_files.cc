#include "foundation/private_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace tessary {
namespace fs = std::filesystem;

namespace {

// Tightens one entry when it is ours and open to others; true when it changed.
bool tighten(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || info.st_uid != ::geteuid()) return false;
  mode_t wanted;
  if (S_ISDIR(info.st_mode)) {
    wanted = 0700;
  } else if (S_ISREG(info.st_mode)) {
    wanted = info.st_mode & 0600;
  } else {
    return false;  // links, sockets and the like keep their own modes
  }
  if ((info.st_mode & 07777) == wanted) return false;
  return ::chmod(path.c_str(), wanted) == 0;
}

}  // namespace

void keep_new_files_private() { ::umask(077); }

size_t make_tree_private(const fs::path& root) {
  size_t changed = tighten(root) ? 1 : 0;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(root, ec))) return changed;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (tighten(it->path())) ++changed;
  }
  return changed;
}

}  // namespace tessary
