/*
 * Reads PNG and JPEG bytes into RGB pixels or a small JPEG thumbnail with gdk-pixbuf. Both go
 * through decode, which checks the file's length, signature and header size before it waits for a
 * decoding turn, then feeds the bytes to a loader in chunks. The loader calls back with the size
 * it found, and there the picture is scaled to fit or given up as too large. The turn ends when
 * decode returns, so pixel copying, flattening and JPEG encoding run outside it.
 */
#include "platform/images/image_codec.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <semaphore>

namespace tessary {
namespace {

constexpr size_t kMostInputBytes = 32u << 20;
constexpr size_t kChunk = 64u << 10;

// Decoding takes the picture's whole size in memory for a moment: two at once at most.
std::counting_semaphore<2> decoding{2};

struct DecodeTurn {
  DecodeTurn() { decoding.acquire(); }
  ~DecodeTurn() { decoding.release(); }
  DecodeTurn(const DecodeTurn&) = delete;
  DecodeTurn& operator=(const DecodeTurn&) = delete;
};

// The caller makes sure that `count` bytes exist at `at`; more than 4 would push the first ones
// out of the value.
uint32_t big_endian(std::string_view bytes, size_t at, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The sides are checked before the product, which then stays within 16384 × 16384 and cannot
// overflow. 8000 × 5000 is exactly the pixel limit and passes.
bool too_large(const PictureSize& size) {
  return size.width <= 0 || size.height <= 0 || size.width > kMostPictureSide || size.height > kMostPictureSide ||
         size.width * size.height > kMostPicturePixels;
}

struct Sizing {
  bool fit = true;  // scale down to kThumbnailSide while decoding
  bool too_large = false;
};

// Asks the decoder for the picture already scaled to fit, and notes a picture too large to decode
// (one whose header said otherwise).
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* sizing = static_cast<Sizing*>(data);
  if (too_large(PictureSize{width, height})) {
    sizing->too_large = true;
    // Keeps the decoder's output tiny until the write loop in decode sees the flag and stops.
    gdk_pixbuf_loader_set_size(loader, 1, 1);
    return;
  }
  int longest = std::max(width, height);
  if (!sizing->fit || longest <= kThumbnailSide) return;
  // A 4000 × 3000 picture gets scale 0.16 and becomes 640 × 480; for 10000 × 5 the height rounds
  // to 0 and is raised to 1.
  double scale = double(kThumbnailSide) / longest;
  gdk_pixbuf_loader_set_size(loader, std::max(1, int(std::lround(width * scale))),
                             std::max(1, int(std::lround(height * scale))));
}

bool is_png_or_jpeg(std::string_view bytes) {
  return bytes.starts_with("\x89PNG\r\n\x1a\n") || bytes.starts_with("\xff\xd8\xff");
}

// Frees `error`, so the caller must not use it afterwards.
std::string error_text(GError* error, const char* otherwise) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : otherwise;
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace

std::optional<PictureSize> picture_size(std::string_view bytes) {
  // PNG: the signature, then the IHDR chunk with width and height.
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) {
    // The 8-byte signature and the chunk's 4-byte length put its type at 12, the width at 16 and
    // the height at 20, hence 24 bytes.
    if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR") return std::nullopt;
    return PictureSize{big_endian(bytes, 16, 4), big_endian(bytes, 20, 4)};
  }
  // JPEG: markers up to the first start of frame, whose height and width follow its precision.
  if (!bytes.starts_with("\xff\xd8")) return std::nullopt;
  size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) != 0xFF) return std::nullopt;
    unsigned char marker = static_cast<unsigned char>(bytes[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
      at += 2;
      continue;
    }
    // The length counts its own two bytes but not the marker: a segment at 2 with length 16 is
    // followed by one at 20.
    uint32_t length = big_endian(bytes, at + 2, 2);
    if (length < 2) return std::nullopt;
    // C4, C8 and CC lie within the range but are not frame headers.
    bool start_of_frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (start_of_frame) {
      // Marker, length and one precision byte put the height at +5 and the width at +7, so 9 bytes
      // are needed.
      if (at + 9 > bytes.size()) return std::nullopt;
      return PictureSize{big_endian(bytes, at + 7, 2), big_endian(bytes, at + 5, 2)};
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // image data before any frame
    at += 2 + length;
  }
  return std::nullopt;
}

namespace {

// An owned GdkPixbuf.
struct PixbufUnref {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// Decodes a PNG or JPEG within the limits, scaled on the way to fit kThumbnailSide when `fit`.
Result<Pixbuf> decode(std::string_view image_bytes, bool fit, const char* too_large_text) {
  if (image_bytes.size() > kMostInputBytes) return fail(ErrorKind::kBadInput, too_large_text);
  if (!is_png_or_jpeg(image_bytes)) return fail(ErrorKind::kBadInput, "The image is not a PNG or JPEG picture");
  auto claimed = picture_size(image_bytes);
  if (!claimed) return fail(ErrorKind::kBadInput, "The image could not be read: its header gives no size");
  if (too_large(*claimed)) return fail(ErrorKind::kBadInput, too_large_text);

  // Taken after the cheap checks, so a picture they refuse never waits.
  DecodeTurn turn;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  Sizing sizing;
  sizing.fit = fit;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &sizing);
  GError* error = nullptr;
  bool written = true;
  // The size callback runs inside a write, so its flag ends the loop after the chunk that
  // completed the header.
  for (size_t at = 0; written && at < image_bytes.size() && !sizing.too_large; at += kChunk) {
    size_t length = std::min(kChunk, image_bytes.size() - at);
    written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(image_bytes.data() + at), length, &error);
  }
  // A loader must be closed before its last reference goes. After a failed write `error` may
  // already be set, and GLib does not allow a second error over it.
  bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
  if (sizing.too_large) {
    g_clear_error(&error);
    g_object_unref(loader);
    return fail(ErrorKind::kBadInput, too_large_text);
  }
  if (!written || !closed || decoded == nullptr) {
    g_object_unref(loader);
    return fail(ErrorKind::kBadInput, "The image could not be read: " + error_text(error, "unknown format"));
  }
  // The loader owns the pixbuf; the extra reference keeps it alive once the loader is released.
  Pixbuf owned(GDK_PIXBUF(g_object_ref(decoded)));
  g_object_unref(loader);
  return owned;
}

}  // namespace

Result<RgbPixels> decode_rgb(std::string_view image_bytes) {
  auto decoded = decode(image_bytes, /*fit=*/false, "The image is too large to read");
  if (!decoded) return decoded.failure();
  GdkPixbuf* pixbuf = decoded.value().get();
  RgbPixels out;
  out.width = gdk_pixbuf_get_width(pixbuf);
  out.height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* rows = gdk_pixbuf_read_pixels(pixbuf);
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y) {
    // Rows may be padded, so each is found by its stride. Pixels are stepped by the channel count,
    // and copying only the first 3 bytes drops any alpha.
    const guchar* row = rows + static_cast<size_t>(y) * stride;
    for (int x = 0; x < out.width; ++x) {
      for (int c = 0; c < 3; ++c) out.pixels[(static_cast<size_t>(y) * out.width + x) * 3 + c] = row[x * channels + c];
    }
  }
  return out;
}

Result<std::string> compact_thumbnail(std::string_view image_bytes) {
  auto decoded_pixbuf = decode(image_bytes, /*fit=*/true, "The image is too large to keep");
  if (!decoded_pixbuf) return decoded_pixbuf.failure();
  GdkPixbuf* decoded = decoded_pixbuf.value().get();
  GError* error = nullptr;

  // JPEG has no transparency: the picture is laid on white first.
  int width = gdk_pixbuf_get_width(decoded);
  int height = gdk_pixbuf_get_height(decoded);
  GdkPixbuf* flat = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  if (flat == nullptr) return fail("Not enough memory for the image");
  // A new pixbuf's memory is not initialised, so the fill must come before the blend.
  gdk_pixbuf_fill(flat, 0xffffffffu);
  // At scale 1 the nearest filter changes no pixel, and 255 leaves the picture's own alpha as the
  // only transparency.
  gdk_pixbuf_composite(decoded, flat, 0, 0, width, height, 0, 0, 1, 1, GDK_INTERP_NEAREST, 255);

  gchar* buffer = nullptr;
  gsize size = 0;
  bool saved = gdk_pixbuf_save_to_buffer(flat, &buffer, &size, "jpeg", &error, "quality", "78", nullptr);
  g_object_unref(flat);
  if (!saved) return fail("The image could not be encoded: " + error_text(error, "unknown error"));
  std::string jpeg(buffer, size);
  g_free(buffer);
  return jpeg;
}

}  // namespace tessary
