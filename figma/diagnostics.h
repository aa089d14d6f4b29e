#pragma once

#include <string_view>

namespace tessary::figma {

// Writes one diagnostic line (a newline is added) to standard error in a single write, so
// lines from concurrent requests never interleave mid-line.
void write_diagnostic_line(std::string_view line);

}  // namespace tessary::figma
