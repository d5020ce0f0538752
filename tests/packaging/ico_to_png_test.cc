// Tests of qlx_ico_to_png, the build tool that cuts the theme icons out of the program's ICO.
// Each test writes an ICO whose images are solid squares of distinct colours, runs the real tool
// on it and reads the PNGs back, so the colour tells which image the tool chose.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "glib_support/glib_ptr.h"

namespace {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

/// One image of a test icon: a size x size square of one colour at the given depth.
struct Image {
  int size;
  int bits_per_pixel;  // 4, 8, 24 or 32
  Rgb colour;
  bool png = false;  // stored as a PNG file (always 32 bits) instead of a bitmap
};

void Le16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(v & 0xff);
  out.push_back((v >> 8) & 0xff);
}
void Le32(std::vector<uint8_t>& out, uint32_t v) {
  Le16(out, v & 0xffff);
  Le16(out, v >> 16);
}

/// The bitmap of one ICO image: header, palette, bottom-up colour rows and an all-opaque mask.
std::vector<uint8_t> Bitmap(const Image& image) {
  const int s = image.size;
  const int bpp = image.bits_per_pixel;
  std::vector<uint8_t> out;
  Le32(out, 40);
  Le32(out, s);
  Le32(out, 2 * s);  // colour rows plus mask rows
  Le16(out, 1);
  Le16(out, bpp);
  for (int i = 0; i < 6; ++i) Le32(out, 0);
  if (bpp <= 8) {
    // Index 0 holds the colour; the rest of the palette is a colour no test expects.
    for (int i = 0; i < (1 << bpp); ++i) {
      const Rgb c = i == 0 ? image.colour : Rgb{1, 2, 3};
      out.insert(out.end(), {c.b, c.g, c.r, 0});
    }
  }
  const int row_bytes = ((s * bpp + 31) / 32) * 4;
  for (int y = 0; y < s; ++y) {
    std::vector<uint8_t> row(row_bytes, 0);
    if (bpp >= 24) {
      for (int x = 0; x < s; ++x) {
        uint8_t* p = &row[x * bpp / 8];
        p[0] = image.colour.b;
        p[1] = image.colour.g;
        p[2] = image.colour.r;
        if (bpp == 32) p[3] = 0xff;
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  const int mask_row_bytes = ((s + 31) / 32) * 4;
  out.insert(out.end(), mask_row_bytes * s, 0);
  return out;
}

/// A PNG file of one image, as icon editors store large images inside an ICO.
std::vector<uint8_t> Png(const Image& image) {
  qlx::glib_support::GObjectPtr<GdkPixbuf> pixbuf(
      gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, image.size, image.size));
  const guint32 rgba = static_cast<guint32>(image.colour.r) << 24 |
                       static_cast<guint32>(image.colour.g) << 16 |
                       static_cast<guint32>(image.colour.b) << 8 | 0xff;
  gdk_pixbuf_fill(pixbuf.get(), rgba);
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr)) return {};
  qlx::glib_support::GCharPtr owned(buffer);
  return std::vector<uint8_t>(buffer, buffer + size);
}

/// An ICO file holding the images in the given directory order.
std::vector<uint8_t> Ico(const std::vector<Image>& images) {
  std::vector<uint8_t> out;
  Le16(out, 0);
  Le16(out, 1);
  Le16(out, images.size());
  std::vector<std::vector<uint8_t>> bitmaps;
  uint32_t offset = 6 + 16 * images.size();
  for (const Image& image : images) {
    bitmaps.push_back(image.png ? Png(image) : Bitmap(image));
    out.push_back(image.size);
    out.push_back(image.size);
    out.push_back(image.bits_per_pixel <= 8 ? (1 << image.bits_per_pixel) & 0xff : 0);
    out.push_back(0);
    Le16(out, 1);
    // Icon editors often leave the directory's bit count 0 for palette images; the tool must
    // take the depth from the bitmap itself.
    Le16(out, image.bits_per_pixel <= 8 ? 0 : image.bits_per_pixel);
    Le32(out, bitmaps.back().size());
    Le32(out, offset);
    offset += bitmaps.back().size();
  }
  for (const auto& bitmap : bitmaps) out.insert(out.end(), bitmap.begin(), bitmap.end());
  return out;
}

/// A temporary folder removed with its files when the test ends, also after a failed assertion.
class TempDir {
 public:
  TempDir() : path_(g_dir_make_tmp("qlx-ico-XXXXXX", nullptr)) {}
  ~TempDir() {
    if (GDir* dir = g_dir_open(path_.c_str(), 0, nullptr)) {
      while (const char* name = g_dir_read_name(dir)) g_remove((path_ + "/" + name).c_str());
      g_dir_close(dir);
    }
    g_rmdir(path_.c_str());
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

/// Runs the tool with the arguments; returns its exit status, or -1 when it did not exit.
int RunTool(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(QLX_ICO_TO_PNG)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int wait_status = 0;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr,
                    nullptr, nullptr, &wait_status, nullptr)) {
    return -1;
  }
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

struct PngInfo {
  int width = 0;
  int height = 0;
  Rgb centre{};
  bool opaque = false;
};

PngInfo ReadPng(const std::string& path) {
  qlx::glib_support::GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_file(path.c_str(), nullptr));
  PngInfo info;
  if (!pixbuf) return info;
  info.width = gdk_pixbuf_get_width(pixbuf.get());
  info.height = gdk_pixbuf_get_height(pixbuf.get());
  const int channels = gdk_pixbuf_get_n_channels(pixbuf.get());
  const guchar* p = gdk_pixbuf_get_pixels(pixbuf.get()) +
                    (info.height / 2) * gdk_pixbuf_get_rowstride(pixbuf.get()) +
                    (info.width / 2) * channels;
  info.centre = {p[0], p[1], p[2]};
  info.opaque = channels == 3 || p[3] == 0xff;
  return info;
}

constexpr Rgb kRed{200, 0, 0}, kGreen{0, 200, 0}, kBlue{0, 0, 200}, kGrey{90, 90, 90};

TEST(IcoToPng, WritesTheDeepestImageOfEachSizeUnscaled) {
  // The layout of the program's icon: every size at 32, 24, 8 and 4 bits, in a shuffled order
  // so that neither the first nor the last image of a size is the deepest one.
  std::vector<Image> images;
  const struct {
    int size;
    Rgb deepest;
  } sizes[] = {{48, kRed}, {32, kGreen}, {16, kBlue}};
  for (const auto& s : sizes) {
    images.push_back({s.size, 8, kGrey});
    images.push_back({s.size, 32, s.deepest});
    images.push_back({s.size, 24, kGrey});
    images.push_back({s.size, 4, kGrey});
  }
  TempDir dir;
  WriteFile(dir.File("icon.ico"), Ico(images));

  ASSERT_EQ(0, RunTool({dir.File("icon.ico"), "16", dir.File("16.png"), "32", dir.File("32.png"),
                        "48", dir.File("48.png")}));
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.size);
    const PngInfo png = ReadPng(dir.File(std::to_string(s.size) + ".png"));
    EXPECT_EQ(s.size, png.width);
    EXPECT_EQ(s.size, png.height);
    EXPECT_EQ(s.deepest, png.centre);
    EXPECT_TRUE(png.opaque);
  }
}

TEST(IcoToPng, TakesPaletteImagesWhenNothingDeeperExists) {
  TempDir dir;
  WriteFile(dir.File("icon.ico"), Ico({{16, 4, kGrey}, {16, 8, kGreen}, {32, 4, kBlue}}));

  ASSERT_EQ(0, RunTool({dir.File("icon.ico"), "16", dir.File("16.png"), "32", dir.File("32.png")}));
  EXPECT_EQ(kGreen, ReadPng(dir.File("16.png")).centre);
  EXPECT_EQ(kBlue, ReadPng(dir.File("32.png")).centre);
}

TEST(IcoToPng, ReadsPngCompressedImages) {
  TempDir dir;
  WriteFile(dir.File("icon.ico"), Ico({{48, 8, kGrey},
                                       {48, 32, kRed, /*png=*/true},
                                       {16, 32, kBlue, /*png=*/true},
                                       {16, 24, kGrey}}));

  ASSERT_EQ(0, RunTool({dir.File("icon.ico"), "16", dir.File("16.png"), "48", dir.File("48.png")}));
  const PngInfo large = ReadPng(dir.File("48.png"));
  EXPECT_EQ(48, large.width);
  EXPECT_EQ(kRed, large.centre);
  EXPECT_TRUE(large.opaque);
  const PngInfo small = ReadPng(dir.File("16.png"));
  EXPECT_EQ(16, small.width);
  EXPECT_EQ(kBlue, small.centre);
}

TEST(IcoToPng, FailsWithoutWritingAnythingWhenASizeIsMissing) {
  // Scaling another size would put blurred artwork into the menu without anyone noticing.
  TempDir dir;
  WriteFile(dir.File("icon.ico"), Ico({{48, 32, kRed}, {16, 32, kBlue}}));

  EXPECT_EQ(1, RunTool({dir.File("icon.ico"), "16", dir.File("16.png"), "32", dir.File("32.png")}));
  EXPECT_FALSE(g_file_test(dir.File("16.png").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_FALSE(g_file_test(dir.File("32.png").c_str(), G_FILE_TEST_EXISTS));
}

TEST(IcoToPng, RejectsFilesThatAreNotIcons) {
  TempDir dir;
  std::vector<uint8_t> truncated = Ico({{16, 32, kRed}});
  truncated.resize(truncated.size() / 2);
  WriteFile(dir.File("truncated.ico"), truncated);
  WriteFile(dir.File("text.ico"), {'h', 'e', 'l', 'l', 'o', '\n'});

  EXPECT_EQ(1, RunTool({dir.File("truncated.ico"), "16", dir.File("a.png")}));
  EXPECT_EQ(1, RunTool({dir.File("text.ico"), "16", dir.File("b.png")}));
  EXPECT_EQ(1, RunTool({dir.File("absent.ico"), "16", dir.File("c.png")}));
  EXPECT_EQ(2, RunTool({dir.File("text.ico"), "sixteen", dir.File("d.png")}));
  EXPECT_EQ(2, RunTool({dir.File("text.ico"), "16"}));
}

}  // namespace
