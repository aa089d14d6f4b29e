#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tessary::library {

// A window of a search's results, as the interface asks for it.
struct SearchRequest {
  std::string workspace_id;
  std::string query;                     // as typed
  std::optional<std::string> file_id;    // only this file's frames
  std::optional<std::string> page_name;  // only frames of pages of this name
  size_t offset = 0;
  size_t limit = 60;
};

// The most rows one window gives.
inline constexpr size_t kMostRowsPerWindow = 1000;

}  // namespace tessary::library
