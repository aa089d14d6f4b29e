#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/result.h"

namespace tessary::meaning {

// What turns texts and prepared pictures into the model's vectors: the engine in this process,
// or the engine's own process. One caller at a time.
class Encoder {
 public:
  virtual ~Encoder() = default;
  [[nodiscard]] virtual int dimensions() const = 0;
  [[nodiscard]] virtual int picture_side() const = 0;
  // Unit-length vectors, `dimensions()` floats each, one after another.
  [[nodiscard]] virtual Result<std::vector<float>> embed_texts(const std::vector<std::string>& texts) = 0;
  // `rgb` holds `count` prepared pictures of picture_side() × picture_side() × 3 bytes.
  [[nodiscard]] virtual Result<std::vector<float>> embed_pictures(const std::vector<uint8_t>& rgb, size_t count) = 0;
};

}  // namespace tessary::meaning
