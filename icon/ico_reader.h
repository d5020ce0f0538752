// Icons in the ICO format: the application icon ships as one ICO holding every size and depth,
// and the desktop theme icons are cut from the same file. Needs gdk-pixbuf only, not GTK, so that
// build tools can use it too.
#ifndef QLX_ICON_ICO_READER_H_
#define QLX_ICON_ICO_READER_H_

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "glib_support/glib_ptr.h"

namespace qlx::icon {

/// One image's entry in an ICO directory.
struct IcoEntry {
  int width = 0;
  int height = 0;
  /// From the image itself: the bitmap header's bit count, 32 for a PNG-compressed image.
  int bits_per_pixel = 0;
  /// The image is stored as a PNG file instead of a bitmap.
  bool png = false;
  std::uint32_t offset = 0;      ///< where its image data starts in the file
  std::uint32_t size = 0;        ///< its image data's length in bytes
  std::size_t directory_at = 0;  ///< where its 16-byte directory entry starts in the file
};

/// The directory of the ICO `data`. Throws std::runtime_error when the data is not an ICO or an
/// entry points outside it.
std::vector<IcoEntry> ReadIcoDirectory(std::string_view data);

/// The index of the deepest image of exactly `size` x `size` pixels in `entries`, the first such
/// in directory order on a tie; none when there is no image of that size.
std::optional<std::size_t> DeepestOfSize(const std::vector<IcoEntry>& entries, int size);

/// Decodes the image of `entry`, an entry of the ICO `data`: bitmaps through the ICO decoder,
/// PNG-compressed images through the PNG decoder. Throws std::runtime_error when it cannot be
/// decoded.
glib_support::GObjectPtr<GdkPixbuf> DecodeIcoImage(std::string_view data, const IcoEntry& entry);

/// Decodes every image of the ICO `data`, in directory order (gdk-pixbuf on its own decodes only
/// one image per file). Throws std::runtime_error when an image cannot be decoded.
std::vector<glib_support::GObjectPtr<GdkPixbuf>> LoadIcoImages(std::string_view data);

}  // namespace qlx::icon

#endif  // QLX_ICON_ICO_READER_H_
