/*
 * Scales an RGB picture to the model's square with a bicubic filter, in two passes: along the
 * rows, then down the columns. The weights for a direction are worked out once by coefficients and
 * used by resample for every line. A direction that already has the right size is left out.
 */
#include "meaning/picture_prep.h"

#include <algorithm>
#include <cmath>

namespace tessary::meaning {
namespace {

// 22 bits of fraction, so a weight of 1.0 is stored as 4194304.
constexpr int kPrecisionBits = 32 - 8 - 2;

// Is 1 at 0 and falls to 0 at 1 and 2; between those two it is slightly negative, -0.0625 at 1.5,
// which keeps edges crisp.
double bicubic(double x) {
  constexpr double a = -0.5;
  x = std::abs(x);
  if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1;
  if (x < 2.0) return (((x - 5) * x + 8) * x - 4) * a;
  return 0.0;
}

// For each output position: the first source position it reads, how many, and their weights
// in fixed point.
struct Coefficients {
  int taps = 0;
  std::vector<int> first, count;
  std::vector<int32_t> weights;  // taps per output position
};

Coefficients coefficients(int in_size, int out_size) {
  constexpr double kSupport = 2.0;
  const double scale = static_cast<double>(in_size) / out_size;
  const double filter_scale = std::max(scale, 1.0);
  // Shrinking widens the kernel so that no source pixel is skipped. From 448 to 224 the scale is
  // 2, the support 4 and taps 9; output 0 has its center at 1.0 and reads pixels 0 to 4.
  const double support = kSupport * filter_scale;
  Coefficients c;
  c.taps = static_cast<int>(std::ceil(support)) * 2 + 1;
  c.first.resize(out_size);
  c.count.resize(out_size);
  c.weights.assign(static_cast<size_t>(out_size) * c.taps, 0);
  std::vector<double> k(c.taps);
  const double step = 1.0 / filter_scale;
  for (int out = 0; out < out_size; ++out) {
    const double center = (out + 0.5) * scale;
    int lo = static_cast<int>(center - support + 0.5);
    if (lo < 0) lo = 0;
    int hi = static_cast<int>(center + support + 0.5);
    if (hi > in_size) hi = in_size;
    // From here on `hi` is a count, no longer an end.
    hi -= lo;
    double total = 0.0;
    for (int x = 0; x < hi; ++x) {
      k[x] = bicubic((x + lo - center + 0.5) * step);
      total += k[x];
    }
    for (int x = 0; x < c.taps; ++x) {
      // Dividing by the total makes the weights add up to 1, so an even area keeps its color even
      // where the border cuts the kernel short.
      double w = x < hi ? (total != 0.0 ? k[x] / total : k[x]) : 0.0;
      // The cast drops the fraction, so half is added away from zero to round.
      c.weights[static_cast<size_t>(out) * c.taps + x] =
          static_cast<int32_t>(w < 0 ? -0.5 + w * (1 << kPrecisionBits) : 0.5 + w * (1 << kPrecisionBits));
    }
    c.first[out] = lo;
    c.count[out] = hi;
  }
  return c;
}

uint8_t clip8(int64_t value) {
  value >>= kPrecisionBits;
  // Negative weights can push a sum below 0 or above 255 beside a sharp edge.
  return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
}

// One pass along rows (`across`) or columns: each output pixel weighs the input pixels under
// its kernel, rounded to a byte.
std::vector<uint8_t> resample(const uint8_t* in, int width, int height, const Coefficients& c, bool across) {
  const int out_width = across ? static_cast<int>(c.first.size()) : width;
  const int out_height = across ? height : static_cast<int>(c.first.size());
  std::vector<uint8_t> out(static_cast<size_t>(out_width) * out_height * 3);
  for (int y = 0; y < out_height; ++y) {
    for (int x = 0; x < out_width; ++x) {
      const int at = across ? x : y;
      const int32_t* k = &c.weights[static_cast<size_t>(at) * c.taps];
      // Starts at one half in fixed point, so the shift in clip8 rounds to the nearest.
      int64_t sum[3] = {1 << (kPrecisionBits - 1), 1 << (kPrecisionBits - 1), 1 << (kPrecisionBits - 1)};
      for (int t = 0; t < c.count[at]; ++t) {
        const int sx = across ? c.first[at] + t : x, sy = across ? y : c.first[at] + t;
        const uint8_t* source = in + (static_cast<size_t>(sy) * width + sx) * 3;
        for (int ch = 0; ch < 3; ++ch) sum[ch] += static_cast<int64_t>(source[ch]) * k[t];
      }
      for (int ch = 0; ch < 3; ++ch) out[(static_cast<size_t>(y) * out_width + x) * 3 + ch] = clip8(sum[ch]);
    }
  }
  return out;
}

}  // namespace

std::vector<uint8_t> resize_for_model(const PictureView& picture, int side) {
  const int width = picture.width, height = picture.height;
  const bool across_needed = width != side, down_needed = height != side;
  if (!across_needed && !down_needed) {
    return std::vector<uint8_t>(picture.pixels, picture.pixels + static_cast<size_t>(width) * height * 3);
  }
  const Coefficients across = coefficients(width, side), down = coefficients(height, side);
  if (!across_needed) return resample(picture.pixels, width, height, down, false);
  if (!down_needed) return resample(picture.pixels, width, height, across, true);
  auto rows = resample(picture.pixels, width, height, across, true);
  // The first pass has already made the rows `side` wide, so that is the width here, while the
  // height is still the picture's own.
  return resample(rows.data(), side, height, down, false);
}

}  // namespace tessary::meaning
