/*
 * Parses an ICO held in memory and decodes its images with gdk-pixbuf. ReadIcoDirectory checks
 * each entry's bounds once; DecodeIcoImage then slices the data by those offsets without checking
 * again, so it must be given the same bytes the entry was read from. PNG images go to the loader
 * unchanged, bitmaps inside a newly built one-image ICO. One bad entry makes the whole directory
 * throw.
 */
#include "icon/ico_reader.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace qlx::icon {
namespace {

// Little-endian: bytes 34 12 give 0x1234. The unsigned casts keep a byte of 0x80 or more from
// spreading sign bits upwards. The caller ensures that at + 1 is inside the data.
std::uint32_t Read16(std::string_view data, std::size_t at) {
  return static_cast<std::uint8_t>(data[at]) | static_cast<std::uint8_t>(data[at + 1]) << 8;
}

std::uint32_t Read32(std::string_view data, std::size_t at) {
  return Read16(data, at) | Read16(data, at + 2) << 16;
}

void Put16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>((value >> 8) & 0xff));
}

void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xffff);
  Put16(out, value >> 16);
}

constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kBitmapHeaderSize = 40;
constexpr char kPngSignature[] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};

}  // namespace

std::vector<IcoEntry> ReadIcoDirectory(std::string_view data) {
  // The length is tested first, so the reads after it stay in range.
  if (data.size() < kHeaderSize || Read16(data, 0) != 0 || Read16(data, 2) != 1) {
    throw std::runtime_error("not an ICO image");
  }
  std::size_t count = Read16(data, 4);
  // Three entries, for example, need 6 + 3 * 16 = 54 bytes; past this check the loop can read
  // every entry unchecked.
  if (data.size() < kHeaderSize + count * kEntrySize) {
    throw std::runtime_error("ICO directory is cut short");
  }
  std::vector<IcoEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t at = kHeaderSize + i * kEntrySize;
    IcoEntry entry;
    entry.directory_at = at;
    // A stored 0 means 256 pixels.
    entry.width =
        static_cast<std::uint8_t>(data[at]) == 0 ? 256 : static_cast<std::uint8_t>(data[at]);
    entry.height = static_cast<std::uint8_t>(data[at + 1]) == 0
                       ? 256
                       : static_cast<std::uint8_t>(data[at + 1]);
    entry.size = Read32(data, at + 8);
    entry.offset = Read32(data, at + 12);
    // Subtracts rather than adds, because a 32-bit sum can wrap: offset 0xfffffff0 plus size 0x20
    // would give 0x10 and pass. The first test keeps the subtraction from going below zero.
    if (entry.offset > data.size() || entry.size > data.size() - entry.offset) {
      throw std::runtime_error("ICO entry " + std::to_string(i) + " lies outside the file");
    }
    entry.png = entry.size >= sizeof kPngSignature &&
                std::memcmp(data.data() + entry.offset, kPngSignature, sizeof kPngSignature) == 0;
    if (entry.png) {
      entry.bits_per_pixel = 32;
    } else if (entry.size < kBitmapHeaderSize) {
      // The length check also covers the bit count read below, at bytes 14 and 15 of the bitmap
      // header.
      throw std::runtime_error("ICO entry " + std::to_string(i) + " is too short for a bitmap");
    } else {
      // The directory's own bit count is often left 0 by icon editors for palette images; the
      // bitmap header is authoritative.
      entry.bits_per_pixel = static_cast<int>(Read16(data, entry.offset + 14));
    }
    entries.push_back(entry);
  }
  return entries;
}

std::optional<std::size_t> DeepestOfSize(const std::vector<IcoEntry>& entries, int size) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].width != size || entries[i].height != size) continue;
    // Strictly greater, so the first of equals stays: depths 8, 32, 32 at one size choose index 1.
    if (!best || entries[i].bits_per_pixel > entries[*best].bits_per_pixel) best = i;
  }
  return best;
}

glib_support::GObjectPtr<GdkPixbuf> DecodeIcoImage(std::string_view data, const IcoEntry& entry) {
  std::string image;
  const char* type = "png";
  if (entry.png) {
    image.assign(data.substr(entry.offset, entry.size));
  } else {
    // gdk-pixbuf's ICO decoder always takes the largest, deepest image of a file: repackage this
    // one as an ICO of its own, keeping its directory entry's sizes, colours and depth.
    type = "ico";
    Put16(image, 0);
    Put16(image, 1);
    Put16(image, 1);
    // Only the entry's first 8 bytes are kept. Its length and offset are written anew, since the
    // image data now starts right after one header and one entry, at 6 + 16 = 22.
    image.append(data.substr(entry.directory_at, 8));
    Put32(image, entry.size);
    Put32(image, kHeaderSize + kEntrySize);
    image.append(data.substr(entry.offset, entry.size));
  }
  const std::string what = std::to_string(entry.width) + "x" + std::to_string(entry.height) +
                           " image at " + std::to_string(entry.bits_per_pixel) + " bits";
  glib_support::GErrorPtr error;
  glib_support::GObjectPtr<GdkPixbufLoader> loader(
      gdk_pixbuf_loader_new_with_type(type, glib_support::ErrorSlot(error)));
  // The ErrorSlot temporary has handed over its error by the end of the previous statement, so the
  // message can be read here.
  if (!loader) {
    throw std::runtime_error(std::string("no ") + type +
                             " decoder: " + (error ? error->message : "?"));
  }
  bool written =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(image.data()),
                              image.size(), glib_support::ErrorSlot(error));
  // A loader must be closed even after a failed write; that second error adds nothing.
  bool closed = written ? gdk_pixbuf_loader_close(loader.get(), glib_support::ErrorSlot(error))
                        : gdk_pixbuf_loader_close(loader.get(), nullptr);
  GdkPixbuf* pixbuf = closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  // Closing can succeed after a failed write, so the write's own result is tested as well.
  if (!written || pixbuf == nullptr) {
    throw std::runtime_error("the ICO's " + what +
                             " cannot be decoded: " + (error ? error->message : "no image"));
  }
  // The loader drops its own reference with itself.
  return glib_support::GObjectPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
}

std::vector<glib_support::GObjectPtr<GdkPixbuf>> LoadIcoImages(std::string_view data) {
  std::vector<glib_support::GObjectPtr<GdkPixbuf>> images;
  // An image that fails to decode throws out of the loop, and the images already decoded are
  // released with the vector.
  for (const IcoEntry& entry : ReadIcoDirectory(data)) {
    images.push_back(DecodeIcoImage(data, entry));
  }
  return images;
}

}  // namespace qlx::icon
