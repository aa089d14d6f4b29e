#include "foundation/window_state.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "foundation/app_info.h"
#include "foundation/storage.h"

namespace tessary {
namespace {
constexpr char kFileName[] = "window-state.json";

uint32_t bounded_size(const nlohmann::json& object, const char* key, uint32_t lower, uint32_t fallback) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return fallback;
  double value = it->get<double>();
  value = std::max(value, static_cast<double>(lower));
  if (value >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(std::trunc(value));
}

int32_t coordinate(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return 0;
  if (it->is_number_unsigned()) {
    uint64_t value = it->get<uint64_t>();
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }
  if (it->is_number_integer()) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(it->get<int64_t>())));
  }
  return 0;
}
}  // namespace

std::string serialize_window_state(const WindowGeometry& g) {
  std::ostringstream out;
  out << "{\"height\":" << g.height << ",\"width\":" << g.width << ",\"x\":" << g.x << ",\"y\":" << g.y << "}";
  return out.str();
}

std::optional<WindowGeometry> parse_window_state(std::string_view text) {
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  if (!value.is_object()) value = nlohmann::json::object();
  WindowGeometry g;
  g.width = bounded_size(value, "width", kMinWidth, kInitialWidth);
  g.height = bounded_size(value, "height", kMinHeight, kInitialHeight);
  g.x = coordinate(value, "x");
  g.y = coordinate(value, "y");
  return g;
}

void save_window_state(WindowHandle& window) {
  auto size = window.outer_size();
  if (!size) return;
  auto position = window.outer_position();
  if (!position) return;
  WindowGeometry g{size->first, size->second, position->first, position->second};
  std::string error = write_file_atomically(app_support_dir() / kFileName, serialize_window_state(g));
  if (!error.empty()) std::cerr << "Tessary could not save window state: " << error << std::endl;
}

void restore_window_state(WindowHandle& window) {
  std::ifstream in(app_support_dir() / kFileName, std::ios::binary);
  if (!in) return;
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return;
  auto g = parse_window_state(buffer.str());
  if (!g) return;
  window.set_size(g->width, g->height);
  window.set_position(g->x, g->y);
}

}  // namespace tessary
