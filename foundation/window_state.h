#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessary {

struct WindowGeometry {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t x = 0;
  int32_t y = 0;
};

// What the window-state routines need of a window: outer size and position in physical
// pixels. Implemented by the GTK shell; tests use a plain record.
class WindowHandle {
 public:
  virtual ~WindowHandle() = default;
  virtual std::optional<std::pair<uint32_t, uint32_t>> outer_size() = 0;
  virtual std::optional<std::pair<int32_t, int32_t>> outer_position() = 0;
  virtual void set_size(uint32_t width, uint32_t height) = 0;
  virtual void set_position(int32_t x, int32_t y) = 0;
};

// {"height":820,"width":1180,"x":120,"y":64}
std::string serialize_window_state(const WindowGeometry& geometry);

// The geometry a saved file asks for, with the lower bounds and defaults applied; nothing when
// the text is not JSON (the window then keeps its configured size).
std::optional<WindowGeometry> parse_window_state(std::string_view text);

void save_window_state(WindowHandle& window);
void restore_window_state(WindowHandle& window);

}  // namespace tessary
