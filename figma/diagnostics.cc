#include "figma/diagnostics.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace tessary::figma {

void write_diagnostic_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report to
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace tessary::figma
