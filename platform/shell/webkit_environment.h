#pragma once

#include <string>
#include <vector>

namespace tessary {

// Sets what WebKit's processes read from the environment; call it before any thread starts.
// WebKit paints the page's tiles on the CPU and only composites them with GL, unless
// TESSARY_GPU_PAINTING=1: where GL is rendered in software (virtual machines, remote desktops),
// painting with it holds every frame after a change and delays a keystroke's results. WebKit's
// own WEBKIT_SKIA_ENABLE_CPU_RENDERING, when set, is left as it is.
void prepare_webkit_environment();

// The variables the last `prepare_webkit_environment` set itself (none the user had set):
// programs started for the user, such as their browser, must not inherit them.
const std::vector<std::string>& variables_set_for_webkit();

}  // namespace tessary
