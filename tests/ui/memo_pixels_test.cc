// What the memo draws after a listing, read back from the X server's pixels: every line on
// screen, the partly hidden first and last ones too, must show its own text at the place that the
// scroll position gives it; the fields of a listing with details start in one column on every
// line; a selection over several lines is painted on each of them. The oracle is Pango itself:
// each expected line (or field) is rendered with the memo's font into an image of its own.
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "glib_support/glib_ptr.h"
#include "memo/memo_view.h"
#include "tests/components/gui_test_support.h"
#include "tests/support/temp_tree.h"
#include "tests/ui/command_test_support.h"
#include "ui/unit1.h"

namespace qlx::ui::testing {
namespace {

using qlx::testing::FlushEvents;
using qlx::testing::MakeFile;
using qlx::testing::TempDir;

/// Which pixels of a picture are ink (dark), row by row.
struct Ink {
  int width = 0;
  int height = 0;
  std::vector<bool> dark;
  bool At(int x, int y) const { return dark[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// Text is drawn dark on a light base: a pixel darker than the middle grey is ink, whatever the
// antialiasing did to its edges.
constexpr int kInkBelow = 128;

bool IsInk(int red, int green, int blue) {
  return (red * 30 + green * 59 + blue * 11) / 100 < kInkBelow;
}

/// The pixels of the view's window as the X server holds them, after every pending paint.
glib_support::GObjectPtr<GdkPixbuf> ScreenPixels(GtkWidget* view) {
  gdk_window_process_all_updates();
  FlushEvents();
  gdk_display_sync(gtk_widget_get_display(view));
  GdkWindow* window = gtk_widget_get_window(view);
  int width = 0;
  int height = 0;
  gdk_drawable_get_size(window, &width, &height);
  return glib_support::GObjectPtr<GdkPixbuf>(
      gdk_pixbuf_get_from_drawable(nullptr, window, nullptr, 0, 0, 0, 0, width, height));
}

/// Which of the view's pixels are ink.
Ink ScreenInk(GtkWidget* view) {
  glib_support::GObjectPtr<GdkPixbuf> pixbuf = ScreenPixels(view);
  if (!pixbuf) return {};
  const int width = gdk_pixbuf_get_width(pixbuf.get());
  const int height = gdk_pixbuf_get_height(pixbuf.get());
  Ink ink{width, height, std::vector<bool>(std::size_t(width) * std::size_t(height))};
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  int channels = gdk_pixbuf_get_n_channels(pixbuf.get());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      ink.dark[std::size_t(y) * std::size_t(width) + std::size_t(x)] = IsInk(p[0], p[1], p[2]);
    }
  }
  return ink;
}

/// A layout in the view's font, as every text widget of GTK makes one.
glib_support::GObjectPtr<PangoLayout> LayoutFor(GtkWidget* view, const std::string& text) {
  return glib_support::GObjectPtr<PangoLayout>(gtk_widget_create_pango_layout(view, text.c_str()));
}

/// Height of one line of text in the view's font, as Pango measures it.
int LinePitch(GtkWidget* view) {
  PangoRectangle logical;
  pango_layout_get_pixel_extents(LayoutFor(view, "Xg").get(), nullptr, &logical);
  return logical.height;
}

/// What the view should show of `lines` with its text scrolled to `top`, `left`: each line
/// rendered by Pango in black on white, one line pitch below the one before.
Ink ExpectedInk(GtkWidget* view, const std::vector<std::string>& lines, int width, int height,
                double top, double left) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  const int pitch = LinePitch(view);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    double y = double(i) * pitch - top;
    if (y + pitch <= 0 || y >= height) continue;
    auto layout = LayoutFor(view, lines[i]);
    cairo_move_to(cr, -left, y);
    pango_cairo_show_layout(cr, layout.get());
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  Ink ink{width, height, std::vector<bool>(std::size_t(width) * std::size_t(height))};
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const guint32*>(data + y * stride);
    for (int x = 0; x < width; ++x) {
      guint32 pixel = row[x];
      ink.dark[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
          IsInk(int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff));
    }
  }
  cairo_surface_destroy(surface);
  return ink;
}

/// How well the ink of rows [from, to) agrees: shared ink over all ink (1 when both are blank).
double Agreement(const Ink& screen, const Ink& expected, int from, int to) {
  long both = 0;
  long either = 0;
  for (int y = from; y < to; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      bool a = screen.At(x, y);
      bool b = expected.At(x, y);
      both += a && b;
      either += a || b;
    }
  }
  return either == 0 ? 1.0 : double(both) / double(either);
}

long InkIn(const Ink& ink, int from, int to) {
  long count = 0;
  for (int y = from; y < to; ++y) {
    for (int x = 0; x < ink.width; ++x) count += ink.At(x, y);
  }
  return count;
}

// Ink of the same text agrees almost pixel for pixel; the neighbouring line's text (another
// length, other letters) or the same text a few pixels off agrees far less.
constexpr double kSameText = 0.85;

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t feed = text.find('\n', start);
    if (feed == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, feed - start));
    start = feed + 1;
  }
}

class MemoPixelsTest : public CommandTest {
 protected:
  GtkWidget* View() { return GTK_WIDGET(form->qlxMemo1.View()); }

  /// Compares every line band that is on screen; `where` names the scroll position.
  void ExpectLinesDrawn(const std::vector<std::string>& lines, const std::string& where) {
    SCOPED_TRACE(where);
    GtkAdjustment* vertical = Vertical();
    GtkAdjustment* horizontal =
        gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(gtk_widget_get_parent(View())));
    const double top = gtk_adjustment_get_value(vertical);
    const double left = gtk_adjustment_get_value(horizontal);
    Ink screen = ScreenInk(View());
    ASSERT_GT(screen.width, 0);
    Ink expected = ExpectedInk(View(), lines, screen.width, screen.height, top, left);
    const int pitch = LinePitch(View());
    ASSERT_GT(InkIn(screen, 0, screen.height), 0) << "the memo shows nothing";

    const std::size_t first = std::size_t(top / pitch);
    const std::size_t last =
        std::min(lines.size() - 1, std::size_t((top + screen.height - 1) / pitch));
    int compared_with_text = 0;
    for (std::size_t i = first; i <= last; ++i) {
      int from = std::max(0, int(std::lround(double(i) * pitch - top)));
      int to = std::min(screen.height, int(std::lround(double(i + 1) * pitch - top)));
      if (to <= from) continue;
      std::ostringstream name;
      name << "line " << i << " \"" << lines[i] << "\" on rows " << from << " to " << to - 1
           << " (first line on screen " << first << ", last " << last << ")";
      SCOPED_TRACE(name.str());
      long wanted = InkIn(expected, from, to);
      if (wanted == 0) {
        EXPECT_EQ(0, InkIn(screen, from, to)) << "ink where the line is empty";
        continue;
      }
      ++compared_with_text;
      EXPECT_GE(Agreement(screen, expected, from, to), kSameText) << "the line is not drawn there";
    }
    EXPECT_GE(compared_with_text, 2);
  }
};

TEST_F(MemoPixelsTest, EveryLineOnScreenShowsItsTextWhereTheScrollPositionPutsIt) {
  TempDir tree;
  // Names of clearly different lengths and letters, so that a line drawn one place off never
  // passes for its neighbour.
  const char* const kWords[] = {"alpha", "Bravo", "charlie", "DELTA", "echo", "foxtrot", "Golf"};
  for (int i = 0; i < 60; ++i) {
    std::string name = std::to_string(i) + "-";
    for (int w = 0; w <= (i * 5) % 7; ++w) name += kWords[(i + w) % 7];
    MakeFile(tree / (name + ".txt"), "x");
  }
  SetFolder(tree.path());
  Press(form->qlxList);
  FlushEvents();
  const std::vector<std::string> lines =
      SplitLines(ExpectedListing(tree.path(), {listing::ShowMode::kFiles, false, {}}));
  ASSERT_EQ(61u, lines.size());

  GtkAdjustment* vertical = Vertical();
  const int pitch = LinePitch(View());
  ASSERT_GT(gtk_adjustment_get_upper(vertical), gtk_adjustment_get_page_size(vertical) + 5 * pitch)
      << "the listing must be longer than the memo for the test to mean anything";
  // After List the end of the listing is in view: its last lines are on screen.
  ASSERT_NEAR(gtk_adjustment_get_value(vertical),
              gtk_adjustment_get_upper(vertical) - gtk_adjustment_get_page_size(vertical), 0.5);
  ExpectLinesDrawn(lines, "after List, at the end");

  struct Position {
    const char* name;
    double lines_down;
  };
  const Position kPositions[] = {
      {"at the top", 0},
      {"a whole number of lines down", 17},
      {"half a line into a line", 23.5},
      {"a few pixels into a line", 31.2},
  };
  for (const Position& position : kPositions) {
    gtk_adjustment_set_value(vertical, position.lines_down * pitch);
    FlushEvents();
    ASSERT_NEAR(gtk_adjustment_get_value(vertical), position.lines_down * pitch, 0.01);
    ExpectLinesDrawn(lines, position.name);
  }
}

/// The fields of a line, as its tabs separate them.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

/// Where a field is drawn on one line: the x at which its text starts (its ink's start less
/// the ink's offset in the text alone), in the text's own coordinates.
struct FieldAt {
  std::size_t line;
  std::size_t field;
  int x;
};

TEST_F(MemoPixelsTest, EveryFieldOfAListingStartsInOneColumnOnEveryLine) {
  TempDir tree;
  // Names and sizes of many lengths, so that fields laid out one after the other (or at the
  // toolkit's stops every eight spaces) start at many different places; no field is much wider
  // than the others, so that none may be wider than its column; and short enough that every
  // line fits the memo's width.
  const char* const kNames[] = {"a",   "Bb",  "ccc", "DDD", "eeee", "ff.f", "GG", "hh.h",
                                "i.i", "jjj", "kk",  "LL",  "m.t",  "nn",   "Oo"};
  const std::size_t kSizes[] = {0, 7, 42, 512, 1, 9999, 3000, 12, 6543, 1000, 999, 8, 7777, 100, 5};
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    MakeFile(tree / kNames[i], std::string(kSizes[i], 'x'));
  }
  SetFolder(tree.path());
  for (int option = 0; option < 3; ++option) form->qlxCheckGroup2.SetChecked(option, true);
  Press(form->qlxList);
  FlushEvents();
  const std::vector<std::string> lines = SplitLines(
      ExpectedListing(tree.path(), {listing::ShowMode::kFiles, false, {true, true, true}}));
  ASSERT_EQ(std::size(kNames) + 1, lines.size());

  GtkAdjustment* vertical = Vertical();
  GtkAdjustment* horizontal =
      gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(gtk_widget_get_parent(View())));
  const int pitch = LinePitch(View());
  ASSERT_LE(gtk_adjustment_get_upper(horizontal), gtk_adjustment_get_page_size(horizontal))
      << "every line must fit the memo's width for the test to see all of it";
  std::vector<FieldAt> found;
  // The memo shows only part of the lines: the top and the bottom are looked at.
  for (double top : {0.0, gtk_adjustment_get_upper(vertical)}) {
    gtk_adjustment_set_value(vertical, top);
    FlushEvents();
    const double at_top = gtk_adjustment_get_value(vertical);
    Ink screen = ScreenInk(View());
    ASSERT_GT(screen.width, 0);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      const int from = int(std::lround(double(i) * pitch - at_top));
      if (from < 0 || from + pitch > screen.height) continue;  // only whole lines
      // The ink of each column of pixels on this line.
      std::vector<bool> inked(std::size_t(screen.width), false);
      for (int y = from; y < from + pitch; ++y) {
        for (int x = 0; x < screen.width; ++x) {
          if (screen.At(x, y)) inked[std::size_t(x)] = true;
        }
      }
      // Field by field, left to right: each field's ink, as Pango draws the field alone, is
      // skipped whole (a date holds a space), and the next field's ink is the next ink.
      const std::vector<std::string> fields = SplitFields(lines[i]);
      ASSERT_EQ(4u, fields.size());
      int x = 0;
      for (std::size_t f = 0; f < fields.size(); ++f) {
        PangoRectangle ink;
        pango_layout_get_pixel_extents(LayoutFor(View(), fields[f]).get(), &ink, nullptr);
        while (x < screen.width && !inked[std::size_t(x)]) ++x;
        ASSERT_LE(x + ink.width, screen.width) << "field " << f << " of line " << i;
        found.push_back({i, f, x - ink.x});
        x += std::max(ink.width, 1) + 1;
      }
    }
  }

  // Each field, on every line where it was seen, starts at one x; each column starts after the
  // widest field of the column before it has ended, by no more than a few digits.
  PangoRectangle digit;
  pango_layout_get_pixel_extents(LayoutFor(View(), "0").get(), nullptr, &digit);
  std::vector<int> column_x;
  for (std::size_t f = 0; f < 4; ++f) {
    SCOPED_TRACE("field " + std::to_string(f));
    std::vector<FieldAt> of_field;
    for (const FieldAt& at : found) {
      if (at.field == f) of_field.push_back(at);
    }
    ASSERT_GE(of_field.size(), lines.size() - 1) << "every line's field was seen";
    for (const FieldAt& at : of_field) {
      SCOPED_TRACE("line " + std::to_string(at.line) + " \"" + lines[at.line] + "\"");
      EXPECT_NEAR(of_field.front().x, at.x, 1)
          << "not in the column of line " << of_field.front().line;
    }
    column_x.push_back(of_field.front().x);
    if (f == 0) {
      EXPECT_NEAR(0, column_x[0], 1);
      continue;
    }
    int widest_end = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      PangoRectangle logical;
      pango_layout_get_pixel_extents(LayoutFor(View(), SplitFields(lines[i])[f - 1]).get(), nullptr,
                                     &logical);
      widest_end = std::max(widest_end, column_x[f - 1] + logical.width);
    }
    EXPECT_GT(column_x[f], widest_end) << "the column starts after the widest field before it";
    EXPECT_LE(column_x[f], widest_end + 3 * digit.width) << "and close to it";
  }
}

/// How many pixels of rows [from, to) and columns [left, right) have `color`.
double ShareOfColor(GdkPixbuf* pixbuf, const GdkColor& color, int from, int to, int left,
                    int right) {
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  long same = 0;
  long all = 0;
  for (int y = from; y < to; ++y) {
    for (int x = left; x < right; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      ++all;
      same += std::abs(p[0] - (color.red >> 8)) <= 8 && std::abs(p[1] - (color.green >> 8)) <= 8 &&
              std::abs(p[2] - (color.blue >> 8)) <= 8;
    }
  }
  return all == 0 ? 0.0 : double(same) / double(all);
}

TEST_F(MemoPixelsTest, ASelectionOverSeveralLinesIsPaintedOnEachOfThem) {
  TempDir tree;
  for (const char* name : {"first-name.txt", "second-name.txt", "third-name.txt", "fourth-name.txt",
                           "fifth-name.txt", "sixth-name.txt"}) {
    MakeFile(tree / name, "x");
  }
  SetFolder(tree.path());
  Press(form->qlxList);
  FlushEvents();
  const std::vector<std::string> lines =
      SplitLines(ExpectedListing(tree.path(), {listing::ShowMode::kFiles, false, {}}));
  ASSERT_EQ(7u, lines.size());
  // From the middle of line 1 to the middle of line 4.
  std::size_t line_1 = lines[0].size() + 1;
  std::size_t line_4 = line_1 + lines[1].size() + 1 + lines[2].size() + 1 + lines[3].size() + 1;
  memo::memo_view::SetSelection(form->qlxMemo1.View(), {line_1 + 5, line_4 + 5}, true);
  FlushEvents();

  GtkStyle* style = gtk_widget_get_style(View());
  const GdkColor selected =
      style->base[gtk_widget_has_focus(View()) ? GTK_STATE_SELECTED : GTK_STATE_ACTIVE];
  glib_support::GObjectPtr<GdkPixbuf> pixels = ScreenPixels(View());
  ASSERT_TRUE(pixels);
  const int width = gdk_pixbuf_get_width(pixels.get());
  const int pitch = LinePitch(View());
  const double top = gtk_adjustment_get_value(Vertical());
  ASSERT_EQ(0.0, top) << "the whole listing fits";
  // At the left edge the selection's colour is partly covered by the first letter's ink.
  struct Case {
    std::size_t line;
    bool start_selected;  // at the line's left edge
    bool end_selected;    // right of the line's text, to the memo's edge
  };
  const Case cases[] = {
      {0, false, false}, {1, false, true}, {2, true, true},
      {3, true, true},   {4, true, false}, {5, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line " + std::to_string(c.line) + " \"" + lines[c.line] + "\"");
    const int from = int(c.line) * pitch + 2;
    const int to = int(c.line + 1) * pitch - 2;
    EXPECT_EQ(c.start_selected, ShareOfColor(pixels.get(), selected, from, to, 0, 2) > 0.3);
    EXPECT_EQ(c.end_selected,
              ShareOfColor(pixels.get(), selected, from, to, width - 20, width) > 0.9);
  }
}

}  // namespace
}  // namespace qlx::ui::testing
