#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "foundation/result.h"

namespace tessary {

// runtime.json: how the designer's own tools reach the running app, as notebook servers leave a
// file of their own, {"secret":"…","loginPort":8787,"bridgePort":43117} (a port the app could
// not take is null). It lives in a folder of the designer's only and is the designer's only.
struct RuntimeFile {
  std::string secret;
  uint16_t login_port = 0;   // 0: the app does not hold it
  uint16_t bridge_port = 0;  // 0: the app does not hold it
};

// Writes it into `folder` (made the owner's only); gives the file's path.
[[nodiscard]] Result<std::filesystem::path> write_runtime_file(const std::filesystem::path& folder,
                                                               const RuntimeFile& runtime);

}  // namespace tessary
