/*
 * Makes WebKit paint on the CPU by setting an environment variable, and records its name so that
 * programs started later can be spared it.
 */
#include "platform/shell/webkit_environment.h"

#include <glib.h>

#include <cstdlib>
#include <cstring>

namespace tessary {
namespace {
constexpr char kCpuPainting[] = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Written before any thread starts, read-only afterwards.
std::vector<std::string>& set_here() {
  static std::vector<std::string> names;
  return names;
}
}  // namespace

void prepare_webkit_environment() {
  set_here().clear();
  const char* painting = std::getenv("TESSARY_GPU_PAINTING");
  bool gpu_painting = painting != nullptr && std::strcmp(painting, "1") == 0;
  // A variable that is present but empty also counts as the user's choice, and is neither changed
  // nor recorded.
  if (!gpu_painting && std::getenv(kCpuPainting) == nullptr) {
    g_setenv(kCpuPainting, "1", TRUE);
    set_here().push_back(kCpuPainting);
  }
}

const std::vector<std::string>& variables_set_for_webkit() { return set_here(); }

}  // namespace tessary
