// qlx_ico_to_png: writes chosen images of a Windows icon file as PNG files.
//
//   qlx_ico_to_png ICON.ico SIZE OUT.png [SIZE OUT.png ...]
//
// For each SIZE it picks, among the icon's square SIZE x SIZE images, the one with the most
// bits per pixel (so the 32-bit image with its alpha channel wins over the palette ones) and
// writes it unscaled to OUT.png. The desktop theme icons are made this way from the same ICO
// that the program embeds, so the menu and the window show one artwork.
//
// gdk-pixbuf's ICO loader always decodes the largest, deepest image of a file and cannot be asked
// for another one. So this tool reads the icon directory itself and hands the loader a one-image
// ICO made of the chosen entry (or the PNG loader the entry's bytes, for PNG-compressed entries).
//
// Exit status: 0 when every OUT.png was written; 1 when the icon cannot be read, lacks an image of
// a requested size or an image fails to decode (nothing further is written); 2 on a usage error.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

constexpr size_t kHeaderSize = 6;
constexpr size_t kEntrySize = 16;
constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

/// One image of the icon directory, with its bytes located inside the file.
struct IconEntry {
  int width = 0;
  int height = 0;
  int bits_per_pixel = 0;
  bool is_png = false;
  size_t offset = 0;
  size_t length = 0;
  size_t directory_at = 0;  ///< Where the entry's 16 bytes start in the file.
};

uint16_t ReadLe16(const std::vector<unsigned char>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

uint32_t ReadLe32(const std::vector<unsigned char>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

void WriteLe16(std::vector<unsigned char>& out, uint16_t value) {
  out.push_back(value & 0xff);
  out.push_back(value >> 8);
}

void WriteLe32(std::vector<unsigned char>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back((value >> shift) & 0xff);
}

/// Parses the icon directory. Returns nothing when the bytes are not an icon file (type 1) or an
/// entry points outside the file.
std::optional<std::vector<IconEntry>> ReadDirectory(const std::vector<unsigned char>& bytes) {
  if (bytes.size() < kHeaderSize || ReadLe16(bytes, 0) != 0 || ReadLe16(bytes, 2) != 1) {
    return std::nullopt;
  }
  const size_t count = ReadLe16(bytes, 4);
  if (bytes.size() < kHeaderSize + count * kEntrySize) return std::nullopt;
  std::vector<IconEntry> entries;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = kHeaderSize + i * kEntrySize;
    IconEntry entry;
    entry.directory_at = at;
    // A stored 0 means 256 pixels.
    entry.width = bytes[at] == 0 ? 256 : bytes[at];
    entry.height = bytes[at + 1] == 0 ? 256 : bytes[at + 1];
    entry.length = ReadLe32(bytes, at + 8);
    entry.offset = ReadLe32(bytes, at + 12);
    if (entry.offset > bytes.size() || entry.length > bytes.size() - entry.offset ||
        entry.length < sizeof kPngSignature) {
      return std::nullopt;
    }
    entry.is_png = std::memcmp(&bytes[entry.offset], kPngSignature, sizeof kPngSignature) == 0;
    if (entry.is_png) {
      entry.bits_per_pixel = 32;
    } else {
      // The directory's own bit count is often left 0 by icon editors for palette images; the
      // bitmap header of the image itself is authoritative.
      if (entry.length < 16) return std::nullopt;
      entry.bits_per_pixel = ReadLe16(bytes, entry.offset + 14);
    }
    entries.push_back(entry);
  }
  return entries;
}

/// The deepest image of exactly size x size pixels; the first such in directory order on a tie.
const IconEntry* BestOfSize(const std::vector<IconEntry>& entries, int size) {
  const IconEntry* best = nullptr;
  for (const IconEntry& entry : entries) {
    if (entry.width != size || entry.height != size) continue;
    if (best == nullptr || entry.bits_per_pixel > best->bits_per_pixel) best = &entry;
  }
  return best;
}

/// Decodes one entry. Returns null and prints why on failure.
GObjectPtr<GdkPixbuf> Decode(const std::vector<unsigned char>& bytes, const IconEntry& entry) {
  std::vector<unsigned char> data;
  const char* type = "png";
  if (entry.is_png) {
    data.assign(bytes.begin() + entry.offset, bytes.begin() + entry.offset + entry.length);
  } else {
    type = "ico";
    WriteLe16(data, 0);
    WriteLe16(data, 1);
    WriteLe16(data, 1);
    // Keep the directory entry's first eight bytes (sizes, colours, planes, bit count) and point
    // it at the image, which follows the header and this single entry.
    data.insert(data.end(), bytes.begin() + entry.directory_at,
                bytes.begin() + entry.directory_at + 8);
    WriteLe32(data, static_cast<uint32_t>(entry.length));
    WriteLe32(data, static_cast<uint32_t>(kHeaderSize + kEntrySize));
    data.insert(data.end(), bytes.begin() + entry.offset,
                bytes.begin() + entry.offset + entry.length);
  }
  GError* raw_error = nullptr;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(type, &raw_error));
  GErrorPtr error(raw_error);
  if (!loader) {
    std::fprintf(stderr, "qlx_ico_to_png: no %s loader: %s\n", type, error->message);
    return nullptr;
  }
  bool ok = gdk_pixbuf_loader_write(loader.get(), data.data(), data.size(), &raw_error) &&
            gdk_pixbuf_loader_close(loader.get(), &raw_error);
  error.reset(raw_error);
  if (!ok) {
    std::fprintf(stderr, "qlx_ico_to_png: cannot decode the %dx%d image: %s\n", entry.width,
                 entry.height, error ? error->message : "unknown error");
    return nullptr;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr) return nullptr;
  // The loader keeps its own reference and drops it with the loader.
  g_object_ref(pixbuf);
  return GObjectPtr<GdkPixbuf>(pixbuf);
}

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
  GError* raw_error = nullptr;
  if (!g_file_get_contents(argv[1], &contents, &length, &raw_error)) {
    GErrorPtr error(raw_error);
    std::fprintf(stderr, "qlx_ico_to_png: %s\n", error->message);
    return 1;
  }
  const std::vector<unsigned char> bytes(contents, contents + length);
  g_free(contents);

  const auto entries = ReadDirectory(bytes);
  if (!entries) {
    std::fprintf(stderr, "qlx_ico_to_png: %s is not a valid icon file\n", argv[1]);
    return 1;
  }
  // Decode everything before writing anything, so a failed run leaves no partial set of icons.
  std::vector<GObjectPtr<GdkPixbuf>> images;
  for (int size : sizes) {
    const IconEntry* entry = BestOfSize(*entries, size);
    if (entry == nullptr) {
      std::fprintf(stderr, "qlx_ico_to_png: %s has no %dx%d image\n", argv[1], size, size);
      return 1;
    }
    GObjectPtr<GdkPixbuf> image = Decode(bytes, *entry);
    if (!image) return 1;
    images.push_back(std::move(image));
  }
  for (size_t i = 0; i < images.size(); ++i) {
    const char* out = argv[3 + 2 * i];
    if (!gdk_pixbuf_save(images[i].get(), out, "png", &raw_error, nullptr)) {
      GErrorPtr error(raw_error);
      std::fprintf(stderr, "qlx_ico_to_png: cannot write %s: %s\n", out, error->message);
      return 1;
    }
  }
  return 0;
}
