// qlx_ico_to_png: writes chosen images of a Windows icon file as PNG files.
//
//   qlx_ico_to_png ICON.ico SIZE OUT.png [SIZE OUT.png ...]
//
// For each SIZE it picks, among the icon's square SIZE x SIZE images, the one with the most
// bits per pixel (so the 32-bit image with its alpha channel wins over the palette ones) and
// writes it unscaled to OUT.png. The desktop theme icons are made this way from the same ICO
// that the program embeds, so the menu and the window show one artwork.
//
// The icon is read by the same ICO reader that gives the program its window icon, which decodes
// any one image of the file, bitmap or PNG-compressed.
//
// Exit status: 0 when every OUT.png was written; 1 when the icon cannot be read, lacks an image of
// a requested size or an image fails to decode (nothing further is written); 2 on a usage error.

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "glib_support/glib_ptr.h"
#include "icon/ico_reader.h"

namespace {

using qlx::glib_support::GCharPtr;
using qlx::glib_support::GErrorPtr;
using qlx::glib_support::GObjectPtr;
using qlx::icon::IcoEntry;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0) {
    std::fprintf(stderr, "usage: qlx_ico_to_png ICON.ico SIZE OUT.png [SIZE OUT.png ...]\n");
    return 2;
  }
  std::vector<int> sizes;
  for (int i = 2; i < argc; i += 2) {
    char* end = nullptr;
    const long size = std::strtol(argv[i], &end, 10);
    if (*argv[i] == '\0' || *end != '\0' || size < 1 || size > 256) {
      std::fprintf(stderr, "qlx_ico_to_png: not an icon size: %s\n", argv[i]);
      return 2;
    }
    sizes.push_back(static_cast<int>(size));
  }

  gchar* contents = nullptr;
  gsize length = 0;
  GErrorPtr error;
  if (!g_file_get_contents(argv[1], &contents, &length, qlx::glib_support::ErrorSlot(error))) {
    std::fprintf(stderr, "qlx_ico_to_png: %s\n", error->message);
    return 1;
  }
  GCharPtr owned_contents(contents);
  const std::string_view bytes(contents, length);

  // Decode everything before writing anything, so a failed run leaves no partial set of icons.
  std::vector<GObjectPtr<GdkPixbuf>> images;
  try {
    const std::vector<IcoEntry> entries = qlx::icon::ReadIcoDirectory(bytes);
    for (int size : sizes) {
      const auto best = qlx::icon::DeepestOfSize(entries, size);
      if (!best) {
        std::fprintf(stderr, "qlx_ico_to_png: %s has no %dx%d image\n", argv[1], size, size);
        return 1;
      }
      images.push_back(qlx::icon::DecodeIcoImage(bytes, entries[*best]));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qlx_ico_to_png: %s: %s\n", argv[1], e.what());
    return 1;
  }
  for (std::size_t i = 0; i < images.size(); ++i) {
    const char* out = argv[3 + 2 * i];
    if (!gdk_pixbuf_save(images[i].get(), out, "png", qlx::glib_support::ErrorSlot(error),
                         nullptr)) {
      std::fprintf(stderr, "qlx_ico_to_png: cannot write %s: %s\n", out, error->message);
      return 1;
    }
  }
  return 0;
}
