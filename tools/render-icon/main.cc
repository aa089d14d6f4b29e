// Renders an SVG icon to a square PNG of the given size, for the package's hicolor icons.
//   tessary_render_icon <icon.svg> <size> <out.png>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <icon.svg> <size> <out.png>\n", argv[0]);
    return 2;
  }
  const int size = std::atoi(argv[2]);
  if (size <= 0) {
    std::fprintf(stderr, "not a size: %s\n", argv[2]);
    return 2;
  }
  GError* error = nullptr;
  GdkPixbuf* icon = gdk_pixbuf_new_from_file_at_scale(argv[1], size, size, FALSE, &error);
  if (icon == nullptr || !gdk_pixbuf_save(icon, argv[3], "png", &error, nullptr)) {
    std::fprintf(stderr, "could not render %s at %d px: %s\n", argv[1], size, error ? error->message : "unknown error");
    if (error) g_error_free(error);
    if (icon) g_object_unref(icon);
    return 1;
  }
  g_object_unref(icon);
  return 0;
}
