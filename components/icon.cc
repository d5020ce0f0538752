/*
 * Parses the directory of an ICO file and decodes each image it lists into a pixbuf of its own.
 * The directory pass checks that each entry's bytes lie within the data, and the decoding pass
 * relies on this when it slices them out. Each image then goes through a fresh gdk-pixbuf loader.
 * The first failure throws, so a caller gets all the images or none.
 */
#include "components/icon.h"

#include <stdexcept>
#include <string>

namespace qlx::components {
namespace {

// Little-endian: the bytes 34 12 (hex) give 0x1234. The casts keep a byte above 0x7f from being
// sign-extended; the caller must ensure that at + 1 is within the data.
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

}  // namespace

std::vector<IcoEntry> ReadIcoDirectory(std::string_view data) {
  if (data.size() < kHeaderSize || Read16(data, 0) != 0 || Read16(data, 2) != 1) {
    throw std::runtime_error("not an ICO image");
  }
  std::size_t count = Read16(data, 4);
  if (data.size() < kHeaderSize + count * kEntrySize) {
    throw std::runtime_error("ICO directory is cut short");
  }
  std::vector<IcoEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t at = kHeaderSize + i * kEntrySize;
    IcoEntry entry;
    // A stored 0 means 256 pixels.
    entry.width =
        static_cast<std::uint8_t>(data[at]) == 0 ? 256 : static_cast<std::uint8_t>(data[at]);
    entry.height = static_cast<std::uint8_t>(data[at + 1]) == 0
                       ? 256
                       : static_cast<std::uint8_t>(data[at + 1]);
    entry.size = Read32(data, at + 8);
    entry.offset = Read32(data, at + 12);
    // The offset is tested first so that the subtraction cannot wrap; adding offset and size
    // instead could overflow 32 bits. The 40-byte minimum also keeps the header read at offset +
    // 14 in range.
    if (entry.offset > data.size() || entry.size > data.size() - entry.offset || entry.size < 40) {
      throw std::runtime_error("ICO entry " + std::to_string(i) + " lies outside the file");
    }
    // The directory's own bit count is often left 0: the bitmap header is authoritative.
    entry.bits_per_pixel = static_cast<int>(Read16(data, entry.offset + 14));
    entries.push_back(entry);
  }
  return entries;
}

std::vector<GObjectPtr<GdkPixbuf>> LoadIcoImages(std::string_view data) {
  std::vector<GObjectPtr<GdkPixbuf>> images;
  for (const IcoEntry& entry : ReadIcoDirectory(data)) {
    // Repackage the image as an ICO of its own, so that the decoder cannot pick another one.
    std::string single;
    Put16(single, 0);
    Put16(single, 1);
    Put16(single, 1);
    // Each pass adds one image, so images.size() is the current entry's index. Only the entry's
    // first 8 bytes are kept, since its size and offset are written anew.
    single.append(data.substr(kHeaderSize + images.size() * kEntrySize, 8));
    Put32(single, entry.size);
    // The bitmap follows the single entry directly, at 6 + 16 = 22.
    Put32(single, kHeaderSize + kEntrySize);
    single.append(data.substr(entry.offset, entry.size));

    GErrorPtr error;
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("ico", ErrorSlot(error)));
    if (!loader) {
      throw std::runtime_error(std::string("no ICO decoder: ") + (error ? error->message : "?"));
    }
    bool written =
        gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(single.data()),
                                single.size(), ErrorSlot(error));
    // A loader must be closed even after a failed write; that second error adds nothing.
    bool closed = written ? gdk_pixbuf_loader_close(loader.get(), ErrorSlot(error))
                          : gdk_pixbuf_loader_close(loader.get(), nullptr);
    GdkPixbuf* pixbuf = closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (!written || pixbuf == nullptr) {
      throw std::runtime_error("ICO image " + std::to_string(images.size()) +
                               " cannot be decoded: " + (error ? error->message : "no image"));
    }
    // The loader owns the pixbuf it returns, so a reference is taken to outlive it.
    images.emplace_back(GDK_PIXBUF(g_object_ref(pixbuf)));
  }
  return images;
}

}  // namespace qlx::components
