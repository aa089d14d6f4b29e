#include "platform/image_codec.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>

namespace tessary {
namespace {

constexpr size_t kMostInputBytes = 32u << 20;
constexpr int64_t kMostPixels = 64LL << 20;  // larger pictures are refused before they are decoded
constexpr size_t kChunk = 64u << 10;

struct Sizing {
  bool too_large = false;
};

// Asks the decoder for the picture already scaled to fit, and notes a picture too large to decode.
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* sizing = static_cast<Sizing*>(data);
  if (width <= 0 || height <= 0 || int64_t(width) * height > kMostPixels) {
    sizing->too_large = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);
    return;
  }
  int longest = std::max(width, height);
  if (longest <= kThumbnailSide) return;
  double scale = double(kThumbnailSide) / longest;
  gdk_pixbuf_loader_set_size(loader, std::max(1, int(std::lround(width * scale))),
                             std::max(1, int(std::lround(height * scale))));
}

bool is_png_or_jpeg(std::string_view bytes) {
  return bytes.starts_with("\x89PNG\r\n\x1a\n") || bytes.starts_with("\xff\xd8\xff");
}

std::string error_text(GError* error, const char* otherwise) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : otherwise;
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace

Result<std::string> compact_thumbnail(std::string_view image_bytes) {
  if (image_bytes.size() > kMostInputBytes) return fail("The image is too large to keep");
  if (!is_png_or_jpeg(image_bytes)) return fail("The image is not a PNG or JPEG picture");

  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  Sizing sizing;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &sizing);
  GError* error = nullptr;
  bool written = true;
  for (size_t at = 0; written && at < image_bytes.size() && !sizing.too_large; at += kChunk) {
    size_t length = std::min(kChunk, image_bytes.size() - at);
    written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(image_bytes.data() + at), length, &error);
  }
  bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
  if (sizing.too_large) {
    g_clear_error(&error);
    g_object_unref(loader);
    return fail("The image is too large to keep");
  }
  if (!written || !closed || decoded == nullptr) {
    g_object_unref(loader);
    return fail("The image could not be read: " + error_text(error, "unknown format"));
  }

  // JPEG has no transparency: the picture is laid on white first.
  int width = gdk_pixbuf_get_width(decoded);
  int height = gdk_pixbuf_get_height(decoded);
  GdkPixbuf* flat = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  if (flat == nullptr) {
    g_object_unref(loader);
    return fail("Not enough memory for the image");
  }
  gdk_pixbuf_fill(flat, 0xffffffffu);
  gdk_pixbuf_composite(decoded, flat, 0, 0, width, height, 0, 0, 1, 1, GDK_INTERP_NEAREST, 255);
  g_object_unref(loader);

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
