#include "figma/diagnostics.h"

#include <unistd.h>

#include <string>

#include "foundation/storage.h"

namespace tessary::figma {

void write_diagnostic_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  write_fully(STDERR_FILENO, text);  // on failure there is nowhere left to report to
}

}  // namespace tessary::figma
