// Icons in the ICO format: the application icon ships as one ICO holding every size and depth.
#ifndef QLX_COMPONENTS_ICON_H_
#define QLX_COMPONENTS_ICON_H_

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "components/glib_ptr.h"

namespace qlx::components {

/// One image's entry in an ICO directory.
struct IcoEntry {
  int width = 0;
  int height = 0;
  int bits_per_pixel = 0;
  std::uint32_t offset = 0;  ///< where its bitmap starts in the file
  std::uint32_t size = 0;    ///< its bitmap's length in bytes
};

/// The directory of the ICO `data`. Throws std::runtime_error when the data is not an ICO or an
/// entry points outside it.
std::vector<IcoEntry> ReadIcoDirectory(std::string_view data);

/// Decodes every image of the ICO `data`, in directory order (gdk-pixbuf on its own decodes only
/// one image per file). Throws std::runtime_error when an image cannot be decoded.
std::vector<GObjectPtr<GdkPixbuf>> LoadIcoImages(std::string_view data);

}  // namespace qlx::components

#endif  // QLX_COMPONENTS_ICON_H_
