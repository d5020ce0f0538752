// The application icon: the committed ICO holds the twelve images the program promises, and
// each of them decodes.
#include "icon/ico_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace qlx::icon {
namespace {

// Throws when the file cannot be opened, so a missing icon is not mistaken for empty data, which
// DamagedDataIsRefused expects to be refused.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string kIconPath = std::string(QLX_SOURCE_DIR) + "/ui/icons/mainicon.ico";

TEST(MainIconTest, HoldsThreeSizesAtFourDepths) {
  std::vector<IcoEntry> entries = ReadIcoDirectory(ReadFile(kIconPath));
  // A set makes the order of the directory irrelevant, but it also merges duplicates.
  std::set<std::pair<int, int>> found;
  for (const IcoEntry& entry : entries) {
    EXPECT_EQ(entry.width, entry.height);
    found.emplace(entry.width, entry.bits_per_pixel);
  }
  std::set<std::pair<int, int>> wanted;
  for (int size : {48, 32, 16}) {
    for (int depth : {32, 24, 8, 4}) wanted.emplace(size, depth);
  }
  // Three sizes times four depths; the count catches a repeated entry that the set comparison
  // below would miss.
  EXPECT_EQ(12u, entries.size());
  EXPECT_EQ(wanted, found);
}

TEST(MainIconTest, EveryImageDecodesAtItsSize) {
  std::string data = ReadFile(kIconPath);
  std::vector<IcoEntry> entries = ReadIcoDirectory(data);
  std::vector<glib_support::GObjectPtr<GdkPixbuf>> images = LoadIcoImages(data);
  // Must stop the test on a mismatch, since the loop indexes both vectors with the same i.
  ASSERT_EQ(entries.size(), images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(i));
    EXPECT_EQ(entries[i].width, gdk_pixbuf_get_width(images[i].get()));
    EXPECT_EQ(entries[i].height, gdk_pixbuf_get_height(images[i].get()));
    // Every depth carries transparency: by alpha at 32 bits, by the mask below that.
    GdkPixbuf* image = images[i].get();
    // The pixel loop reads alpha as the fourth of four bytes, which holds only with an alpha
    // channel.
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(image));
    int transparent = 0;
    int opaque = 0;
    for (int y = 0; y < gdk_pixbuf_get_height(image); ++y) {
      // Rows are stepped by rowstride because they may be padded beyond 4 * width bytes.
      const guchar* row = gdk_pixbuf_get_pixels(image) + y * gdk_pixbuf_get_rowstride(image);
      for (int x = 0; x < gdk_pixbuf_get_width(image); ++x) {
        // Partly transparent pixels count in neither total.
        transparent += row[4 * x + 3] == 0;
        opaque += row[4 * x + 3] == 255;
      }
    }
    EXPECT_GT(transparent, 0);
    // For a 48x48 image, more than 1152 of the 2304 pixels must be fully opaque.
    EXPECT_GT(opaque, entries[i].width * entries[i].height / 2);
  }
}

TEST(MainIconTest, DamagedDataIsRefused) {
  std::string data = ReadFile(kIconPath);
  struct Case {
    const char* name;
    std::string data;
  };
  std::string wrong_type = data;
  wrong_type[2] = 2;  // a cursor file, not an icon
  std::string bad_offset = data;
  // The 6-byte header is followed by the first directory entry, whose bytes 12 to 15 hold the
  // image offset, low byte first. Setting the top byte to 0x7f puts the offset at 0x7f000000 or
  // more, far past the end of the data.
  bad_offset[6 + 12] = '\x7f';
  bad_offset[6 + 15] = '\x7f';
  const Case cases[] = {
      {"empty", ""},
      {"header only", data.substr(0, 6)},
      {"cursor", wrong_type},
      {"image cut off", data.substr(0, data.size() - 100)},
      {"offset outside", bad_offset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(LoadIcoImages(c.data), std::runtime_error);
  }
}

}  // namespace
}  // namespace qlx::icon
