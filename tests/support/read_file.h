#pragma once

#include <filesystem>
#include <string>

#include "foundation/storage.h"

namespace tessary::testing {

// The whole of a test data file (a fixture, a picture, a manifest); empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  return read_regular_file(path, size_t{256} << 20).value_or(std::string());
}

}  // namespace tessary::testing
