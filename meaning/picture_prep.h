#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessary::meaning {

// An RGB picture, three bytes a pixel, rows one after another, held by the caller.
struct PictureView {
  int width = 0;
  int height = 0;
  const uint8_t* pixels = nullptr;
};

// The picture resized to side × side (its aspect not kept) with the bicubic filter exactly as
// Pillow (to its version 11) resamples it, which is what the model's own processor hands the
// model: each output pixel weighs the source pixels under a kernel widened by the scale, in
// fixed point, first along rows then along columns, rounding to bytes between the two passes.
// Gives side × side × 3 bytes.
[[nodiscard]] std::vector<uint8_t> resize_for_model(const PictureView& picture, int side);

}  // namespace tessary::meaning
