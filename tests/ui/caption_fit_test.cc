// The main window's captions at desktop fonts of several sizes: every caption is drawn whole
// inside its own control and under no other, at one size for the whole window, while positions
// and sizes stay as designed (drawn larger only past 12 points) and the other controls keep the
// desktop's font.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "components/caption_font.h"
#include "components/density.h"
#include "glib_support/glib_ptr.h"
#include "tests/components/gui_test_support.h"
#include "tests/ui/command_test_support.h"
#include "ui/unit1.h"

namespace qlx::ui {
namespace {

using qlx::testing::AllocationOf;
using qlx::testing::Box;
using qlx::testing::FlushEvents;
using qlx::testing::ToString;

bool Inside(const Box& inner, const Box& outer) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

bool Overlap(const Box& a, const Box& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

void SetDesktopFont(const std::string& name) {
  g_object_set(gtk_settings_get_default(), "gtk-font-name", name.c_str(), nullptr);
  FlushEvents();
}

// The font `name` at `points`, as a font name.
std::string WithSize(const std::string& name, double points) {
  PangoFontDescription* font = pango_font_description_from_string(name.c_str());
  pango_font_description_set_size(font, int(points * PANGO_SCALE));
  gchar* text = pango_font_description_to_string(font);
  std::string result = text;
  g_free(text);
  pango_font_description_free(font);
  return result;
}

double PointsOf(GtkWidget* widget) {
  return double(pango_font_description_get_size(gtk_widget_get_style(widget)->font_desc)) /
         PANGO_SCALE;
}

// One caption as drawn: its label, the control it belongs to, and the controls it must keep
// clear of.
struct DrawnCaption {
  std::string name;
  GtkWidget* label;
  GtkWidget* control;
  int group;  // the captions that share one size
};

// What the caption tests look at: the window's captions as drawn.
class CaptionTest : public testing::CommandTest {
 protected:
  GtkWidget* Widget(const char* name) { return GTK_WIDGET(form->FindObject(name)); }

  std::vector<DrawnCaption> Captions() {
    std::vector<DrawnCaption> captions{
        {"qlxLabel1", Widget("qlxLabel1"), Widget("qlxLabel1"), kLabelCaptions},
        {"qlxLabel2", Widget("qlxLabel2"), Widget("qlxLabel2"), kLabelCaptions},
        {"qlxCheckGroup2", gtk_frame_get_label_widget(GTK_FRAME(Widget("qlxCheckGroup2"))),
         Widget("qlxCheckGroup2"), kCheckBoxCaptions},
    };
    for (const char* name : {"qlxList", "qlxCopy", "qlxAbout", "qlxQuit"}) {
      captions.push_back(
          {name, gtk_bin_get_child(GTK_BIN(Widget(name))), Widget(name), kButtonCaptions});
    }
    for (const char* name :
         {"qlxCheckBox1", "qlxCheckGroup2Item0", "qlxCheckGroup2Item1", "qlxCheckGroup2Item2"}) {
      captions.push_back(
          {name, gtk_bin_get_child(GTK_BIN(Widget(name))), Widget(name), kCheckBoxCaptions});
    }
    return captions;
  }

  // Every control that has a place of its own: the window's controls, the group's items and
  // the group's caption.
  std::vector<GtkWidget*> Controls() {
    std::vector<GtkWidget*> controls;
    GList* children = gtk_container_get_children(GTK_CONTAINER(Widget("qlxForm1Client")));
    for (GList* cell = children; cell != nullptr; cell = cell->next) {
      controls.push_back(GTK_WIDGET(cell->data));
    }
    g_list_free(children);
    for (const char* name : {"qlxCheckGroup2Item0", "qlxCheckGroup2Item1", "qlxCheckGroup2Item2"}) {
      controls.push_back(Widget(name));
    }
    controls.push_back(gtk_frame_get_label_widget(GTK_FRAME(Widget("qlxCheckGroup2"))));
    return controls;
  }

  // What the drawn text covers, in the client area: the layout where the label draws it.
  Box Drawn(GtkWidget* label, bool ink) {
    int x = 0;
    int y = 0;
    gtk_label_get_layout_offsets(GTK_LABEL(label), &x, &y);
    PangoRectangle ink_rect;
    PangoRectangle logical_rect;
    pango_layout_get_pixel_extents(gtk_label_get_layout(GTK_LABEL(label)), &ink_rect,
                                   &logical_rect);
    const PangoRectangle& r = ink ? ink_rect : logical_rect;
    return {x + r.x, y + r.y, r.width, r.height};
  }

  // `scale` is the factor the layout is drawn at.
  void ExpectWholeCaptions(double scale = 1) {
    GtkWidget* client = Widget("qlxForm1Client");
    GtkWidget* group = Widget("qlxCheckGroup2");
    GtkStyle* group_style = gtk_widget_get_style(group);
    Box frame = AllocationOf(group);
    Box inside_frame{frame.x + group_style->xthickness, frame.y,
                     frame.width - 2 * group_style->xthickness,
                     frame.height - group_style->ythickness};
    std::vector<GtkWidget*> controls = Controls();
    for (const DrawnCaption& caption : Captions()) {
      SCOPED_TRACE(caption.name);
      // Every control draws into the client area's window: one set of coordinates for all.
      ASSERT_EQ(gtk_widget_get_window(client), gtk_widget_get_window(caption.label));
      Box own = AllocationOf(caption.control);
      Box space = AllocationOf(caption.label);
      for (bool ink : {true, false}) {
        Box drawn = Drawn(caption.label, ink);
        SCOPED_TRACE(std::string(ink ? "ink " : "logical ") + ToString(drawn));
        EXPECT_TRUE(Inside(drawn, own)) << "inside its control " << ToString(own);
        // The text as laid out; a glyph's ink may reach a pixel past it (a bold serif "A").
        if (!ink) {
          EXPECT_TRUE(Inside(drawn, space))
              << "inside the space its control gives it " << ToString(space);
        }
      }
      Box drawn = Drawn(caption.label, true);
      for (GtkWidget* other : controls) {
        if (other == caption.control || other == caption.label ||
            gtk_widget_is_ancestor(caption.control, other)) {
          continue;
        }
        EXPECT_FALSE(Overlap(drawn, AllocationOf(other)))
            << "runs under " << G_OBJECT_TYPE_NAME(other) << " at "
            << ToString(AllocationOf(other));
      }
      if (gtk_widget_get_parent(caption.control) != client && caption.control != group) {
        // What an item draws stays inside the group's frame: its caption and its indicator,
        // which GTK centres on the item, past the spacing at its left.
        EXPECT_TRUE(Inside(Drawn(caption.label, false), inside_frame));
        gint size = 0;
        gint spacing = 0;
        gtk_widget_style_get(caption.control, "indicator-size", &size, "indicator-spacing",
                             &spacing, nullptr);
        Box indicator{own.x + spacing, own.y + (own.height - size) / 2, size, size};
        EXPECT_TRUE(Inside(indicator, inside_frame))
            << "indicator " << ToString(indicator) << " inside " << ToString(inside_frame);
      }
    }
    // The labels keep within the boxes they were designed with.
    auto scaled = [scale](Box box) {
      auto at = [scale](int v) { return int(std::lround(v * scale)); };
      return Box{at(box.x), at(box.y), at(box.x + box.width) - at(box.x),
                 at(box.y + box.height) - at(box.y)};
    };
    EXPECT_TRUE(Inside(AllocationOf(Widget("qlxLabel1")), scaled({10, 13, 66, 18})));
    EXPECT_TRUE(Inside(AllocationOf(Widget("qlxLabel2")), scaled({10, 45, 39, 18})));
  }

  // The size of each group of captions; every caption of a group has it, and every caption the
  // desktop's family.
  std::map<int, double> GroupPoints(const std::string& desktop_family) {
    std::map<int, double> points;
    for (const DrawnCaption& caption : Captions()) {
      SCOPED_TRACE(caption.name);
      const double size = PointsOf(caption.label);
      auto [at, first] = points.emplace(caption.group, size);
      if (!first) {
        EXPECT_EQ(at->second, size) << "one size for group " << caption.group;
      }
      EXPECT_EQ(desktop_family,
                pango_font_description_get_family(gtk_widget_get_style(caption.label)->font_desc));
    }
    return points;
  }

  static double Smallest(const std::map<int, double>& points) {
    double smallest = 0;
    for (const auto& [group, size] : points) {
      if (smallest == 0 || size < smallest) smallest = size;
    }
    return smallest;
  }

  // The Show box's entry is left out: it gives way as far as its longest item needs (see
  // TextsAreWholeAndThemeSizesGrowWithTheLayout).
  void ExpectDesktopFontOutsideCaptions(double desktop_points) {
    for (GtkWidget* widget : {Widget("qlxDirectoryEdit1"), GTK_WIDGET(form->qlxMemo1.View())}) {
      SCOPED_TRACE(gtk_widget_get_name(widget));
      EXPECT_EQ(desktop_points, PointsOf(widget));
      EXPECT_EQ(nullptr, gtk_widget_get_modifier_style(widget)->font_desc);
    }
  }

  // `scale` is the factor the layout is drawn at.
  void ExpectDesignedPlaces(double scale = 1) {
    const std::pair<const char*, Box> places[] = {
        {"qlxDirectoryEdit1", {75, 10, 235, 27}}, {"qlxList", {360, 10, 75, 25}},
        {"qlxCopy", {448, 10, 75, 25}},           {"qlxAbout", {360, 40, 75, 25}},
        {"qlxQuit", {448, 40, 75, 25}},           {"qlxCheckGroup2", {10, 72, 505, 35}},
        {"qlxComboBox1", {75, 42, 150, 27}},      {"qlxCheckBox1", {232, 48, 122, 21}},
        {"qlxMemo1", {0, 115, 530, 263}},
    };
    for (const auto& [name, box] : places) {
      SCOPED_TRACE(name);
      const components::TScaledSpan across = components::ScaleSpan(box.x, box.width, scale);
      const components::TScaledSpan down = components::ScaleSpan(box.y, box.height, scale);
      EXPECT_EQ(ToString({across.start, down.start, across.length, down.length}),
                ToString(AllocationOf(Widget(name))));
    }
  }

  bool CaptionsUntouched() {
    for (const DrawnCaption& caption : Captions()) {
      if (gtk_widget_get_modifier_style(caption.label)->font_desc != nullptr) return false;
    }
    return true;
  }
};

// At 96 dpi, where the layout is drawn as designed up to 12 points.
class CaptionFitTest : public CaptionTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    g_object_get(gtk_settings_get_default(), "gtk-xft-dpi", &server_dpi_, nullptr);
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", 96 * 1024, nullptr);
    SetDesktopFont(GetParam());
    CaptionTest::SetUp();
  }
  void TearDown() override {
    CaptionTest::TearDown();
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", server_dpi_, nullptr);
    SetDesktopFont("Sans 10");
  }

 private:
  int server_dpi_ = -1;
};

TEST_P(CaptionFitTest, CaptionsAreWholeAtSizesThatGiveWayOnlyAsFarAsNeeded) {
  PangoFontDescription* desktop = pango_font_description_from_string(GetParam());
  const std::string family = pango_font_description_get_family(desktop);
  const double desktop_points = double(pango_font_description_get_size(desktop)) / PANGO_SCALE;
  pango_font_description_free(desktop);
  ASSERT_NE(nullptr, form->CaptionFont());

  ExpectWholeCaptions();
  ExpectDesignedPlaces();
  ExpectDesktopFontOutsideCaptions(desktop_points);
  const std::map<int, double> points = GroupPoints(family);
  bool all_at_desktop_size = true;
  for (const auto& [group, size] : points) {
    SCOPED_TRACE("group " + std::to_string(group));
    EXPECT_LE(size, desktop_points);
    EXPECT_GE(size, 6.0);
    EXPECT_EQ(std::fmod(desktop_points - size, 0.5), 0.0) << "steps of half a point";
    EXPECT_EQ(size, form->CaptionFont()->Points(group));
    all_at_desktop_size = all_at_desktop_size && size == desktop_points;
  }
  EXPECT_EQ(all_at_desktop_size, CaptionsUntouched());
  const double smallest = Smallest(points);
  EXPECT_EQ(smallest, form->CaptionFont()->Points());

  // The smallest size found fits every group as the desktop's own font: the window then leaves
  // the captions alone.
  const std::string at_caption_size = WithSize(GetParam(), smallest);
  SetDesktopFont(at_caption_size);
  EXPECT_TRUE(CaptionsUntouched()) << at_caption_size;
  for (const auto& [group, size] : GroupPoints(family)) EXPECT_EQ(smallest, size);
  ExpectWholeCaptions();
  // Half a point more does not fit the group that needed the smallest size: it goes back to
  // that size, and no group goes below it.
  const std::string half_a_point_more = WithSize(GetParam(), smallest + 0.5);
  SetDesktopFont(half_a_point_more);
  SCOPED_TRACE(half_a_point_more);
  // Past 12 points the layout is drawn larger, and the captions fit its larger boxes.
  const double scale = smallest + 0.5 > 12.0 ? 1.25 : 1.0;
  ASSERT_EQ(scale, form->LayoutScale());
  if (scale == 1.0) {
    EXPECT_FALSE(CaptionsUntouched());
    EXPECT_EQ(smallest, Smallest(GroupPoints(family)));
  }
  ExpectWholeCaptions(scale);
  ExpectDesignedPlaces(scale);
  ExpectDesktopFontOutsideCaptions(smallest + 0.5);
}

INSTANTIATE_TEST_SUITE_P(DesktopFonts, CaptionFitTest,
                         ::testing::Values("Sans 9", "Sans 10", "Sans 12", "Serif Bold 12"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* c = info.param; *c != '\0'; ++c) {
                             if (g_ascii_isalnum(*c)) name += *c;
                           }
                           return name;
                         });

// A desktop: its theme, font and density, and the factor the layout is drawn at there.
struct Desktop {
  const char* theme;
  const char* font;
  int dpi;
  double scale = 1;
};

// A test's name for `info`'s desktop, such as RaleighSans12At192.
std::string DesktopName(const ::testing::TestParamInfo<Desktop>& info) {
  std::string name;
  for (const char* text : {info.param.theme, info.param.font}) {
    for (const char* c = text; *c != '\0'; ++c) {
      if (g_ascii_isalnum(*c)) name += *c;
    }
  }
  return name + "At" + std::to_string(info.param.dpi);
}

void PrintTo(const Desktop& desktop, std::ostream* out) {
  *out << desktop.theme << ", " << desktop.font << ", " << desktop.dpi << " dpi";
}

class CaptionThemeTest : public CaptionTest, public ::testing::WithParamInterface<Desktop> {
 protected:
  void SetUp() override {
    GtkSettings* settings = gtk_settings_get_default();
    g_object_get(settings, "gtk-xft-dpi", &server_dpi_, nullptr);
    g_object_set(settings, "gtk-theme-name", GetParam().theme, "gtk-xft-dpi", GetParam().dpi * 1024,
                 nullptr);
    SetDesktopFont(GetParam().font);
    CaptionTest::SetUp();
  }
  void TearDown() override {
    CaptionTest::TearDown();
    g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Raleigh", "gtk-xft-dpi",
                 server_dpi_, nullptr);
    SetDesktopFont("Sans 10");
  }

 private:
  int server_dpi_ = -1;
};

TEST_P(CaptionThemeTest, EveryCaptionIsWholeAndReadable) {
  gchar* theme = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-theme-name", &theme, nullptr);
  EXPECT_STREQ(GetParam().theme, theme);
  g_free(theme);
  const double scale = GetParam().scale;
  ASSERT_EQ(scale, form->LayoutScale());
  ExpectWholeCaptions(scale);
  for (const DrawnCaption& caption : Captions()) {
    SCOPED_TRACE(caption.name);
    EXPECT_GE(PointsOf(caption.label), 7.5);
  }
  // The buttons' short captions fit at the desktop's size, whatever the check boxes need.
  PangoFontDescription* desktop = pango_font_description_from_string(GetParam().font);
  EXPECT_EQ(double(pango_font_description_get_size(desktop)) / PANGO_SCALE,
            PointsOf(gtk_bin_get_child(GTK_BIN(form->qlxAbout.Handle()))));
  pango_font_description_free(desktop);
}

INSTANTIATE_TEST_SUITE_P(
    Themes, CaptionThemeTest,
    ::testing::Values(Desktop{"Raleigh", "Sans 9", 96}, Desktop{"Raleigh", "Sans 10", 96},
                      Desktop{"Raleigh", "Sans 12", 96}, Desktop{"Adwaita", "Sans 9", 96},
                      Desktop{"Adwaita", "Sans 10", 96}, Desktop{"Adwaita", "Sans 12", 96},
                      Desktop{"Adwaita-dark", "Sans 9", 96}, Desktop{"Adwaita-dark", "Sans 10", 96},
                      Desktop{"Adwaita-dark", "Sans 12", 96},
                      Desktop{"Adwaita", "Sans 10", 144, 1.5},
                      Desktop{"Adwaita-dark", "Sans 10", 192, 2},
                      Desktop{"Raleigh", "Sans 12", 192, 2.25}),
    DesktopName);

// The entry's text area, in the entry's own coordinates, and where its text is drawn.
struct EntryText {
  Box area;
  Box text;
};

EntryText TextOf(GtkWidget* entry) {
  EntryText result{};
  gdk_window_get_geometry(GTK_ENTRY(entry)->text_area, &result.area.x, &result.area.y,
                          &result.area.width, &result.area.height, nullptr);
  int x = 0;
  int y = 0;
  gtk_entry_get_layout_offsets(GTK_ENTRY(entry), &x, &y);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(gtk_entry_get_layout(GTK_ENTRY(entry)), nullptr, &logical);
  result.text = {x + logical.x, y + logical.y, logical.width, logical.height};
  return result;
}

// At text sizes from 9 to 30 points and dense screens: the layout is drawn at the factor the
// text and the density call for, as far as the screen has room; every caption, the fields'
// texts and the status bar's hints are whole; the hint never lies over the memo; and what the
// theme draws in pixels grows with the layout.
TEST_P(CaptionThemeTest, TextsAreWholeAndThemeSizesGrowWithTheLayout) {
  const double scale = GetParam().scale;
  ASSERT_EQ(scale, form->LayoutScale());
  ExpectWholeCaptions(scale);

  // The Directory field's text, and each item of the Show box, drawn whole in their fields.
  form->qlxDirectoryEdit1.SetDirectory("/home/Quellix/Folders");
  FlushEvents();
  {
    SCOPED_TRACE("qlxDirectoryEdit1");
    EntryText field = TextOf(form->qlxDirectoryEdit1.Handle());
    EXPECT_TRUE(Inside(field.text, field.area))
        << ToString(field.text) << " inside " << ToString(field.area);
  }
  for (int item = 2; item >= 0; --item) {
    SCOPED_TRACE("qlxComboBox1 item " + std::to_string(item));
    form->qlxComboBox1.SetItemIndex(item);
    FlushEvents();
    EntryText box = TextOf(form->qlxComboBox1.EntryHandle());
    EXPECT_TRUE(Inside(box.text, box.area))
        << ToString(box.text) << " inside " << ToString(box.area);
  }

  // Each hint whole in the status bar, below the memo and inside the window.
  GtkWidget* bar = form->qlxStatusBar.Handle();
  GtkWidget* message = gtk_statusbar_get_message_area(GTK_STATUSBAR(bar));
  glib_support::GListPtr children(gtk_container_get_children(GTK_CONTAINER(message)));
  ASSERT_NE(nullptr, children.get());
  GtkWidget* label = GTK_WIDGET(children->data);
  const Box memo = AllocationOf(form->qlxMemo1.Handle());
  const Box client = AllocationOf(Widget("qlxForm1Client"));
  for (const char* hint :
       {"Copy the folder listing to the clipboard", "List the contents of the selected folder",
        "Please choose a directory to list"}) {
    SCOPED_TRACE(hint);
    form->qlxStatusBar.SetSimpleText(hint);
    FlushEvents();
    EXPECT_FALSE(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(label))));
    const Box text = Drawn(label, false);
    EXPECT_TRUE(Inside(text, AllocationOf(label)))
        << ToString(text) << " inside " << ToString(AllocationOf(label));
    EXPECT_GE(text.y, memo.y + memo.height) << "the hint lies over the memo " << ToString(memo);
    EXPECT_LE(text.y + text.height, client.y + client.height) << "below the window's edge";
  }

  // The theme's pixel sizes (GTK's own under Raleigh) at the layout's factor.
  if (std::string(GetParam().theme) == "Raleigh") {
    auto style_int = [](GtkWidget* widget, const char* property) {
      gint value = 0;
      gtk_widget_style_get(widget, property, &value, nullptr);
      return value;
    };
    auto at_scale = [scale](int designed) { return int(std::lround(designed * scale)); };
    EXPECT_EQ(at_scale(13), style_int(form->qlxCheckBox1.Handle(), "indicator-size"));
    EXPECT_EQ(at_scale(13), style_int(form->qlxCheckGroup2.ItemHandle(1), "indicator-size"));
    EXPECT_EQ(at_scale(15), style_int(form->qlxComboBox1.Handle(), "arrow-size"));
    GtkWidget* scrollbar =
        gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(form->qlxMemo1.Handle()));
    EXPECT_EQ(at_scale(14), style_int(scrollbar, "slider-width"));
    EXPECT_EQ(at_scale(14), style_int(scrollbar, "stepper-size"));
    EXPECT_EQ(at_scale(21), style_int(scrollbar, "min-slider-length"));
  }

  // The message boxes' icon, 48 pixels in the design.
  int icon_width = 0;
  qlx::testing::DialogAnswer answer("About Quellix 2", [&](GtkDialog* dialog) {
    GtkRequisition icon;
    gtk_widget_size_request(gtk_message_dialog_get_image(GTK_MESSAGE_DIALOG(dialog)), &icon);
    icon_width = icon.width;
    gtk_dialog_response(dialog, GTK_RESPONSE_OK);
  });
  form->qlxAbout.Click();
  FlushEvents();
  ASSERT_TRUE(answer.Answered());
  EXPECT_EQ(int(std::lround(48 * scale)), icon_width);
}

INSTANTIATE_TEST_SUITE_P(
    TextSizes, CaptionThemeTest,
    ::testing::Values(
        Desktop{"Raleigh", "Sans 9", 96}, Desktop{"Raleigh", "Sans 11", 96},
        Desktop{"Raleigh", "Sans 12", 96}, Desktop{"Raleigh", "Sans 13", 96, 1.25},
        Desktop{"Raleigh", "Sans 14", 96, 1.25}, Desktop{"Raleigh", "Sans 16", 96, 1.5},
        Desktop{"Raleigh", "Sans 17", 96, 1.5}, Desktop{"Raleigh", "Sans 18", 96, 1.75},
        Desktop{"Raleigh", "Sans 20", 96, 2}, Desktop{"Raleigh", "Sans 24", 96, 2.25},
        // 3 would make the window 1590 wide: the screen's 1280 take 2.25.
        Desktop{"Raleigh", "Sans 30", 96, 2.25}, Desktop{"Adwaita", "Sans 18", 96, 1.75},
        Desktop{"Adwaita-dark", "Sans 16", 96, 1.5}, Desktop{"Raleigh", "Sans 10", 144, 1.5},
        Desktop{"Adwaita", "Sans 12", 144, 1.75}),
    DesktopName);

class CaptionFitAtRunTime : public testing::CommandTest {};

TEST_F(CaptionFitAtRunTime, FollowsTheDesktopFontWhileTheWindowIsUp) {
  ASSERT_NE(nullptr, form->CaptionFont());
  // A small desktop font fits as it is: nothing changes.
  SetDesktopFont("Sans 6");
  for (const char* name : {"qlxLabel1", "qlxList", "qlxCheckBox1"}) {
    SCOPED_TRACE(name);
    GtkWidget* widget = GTK_WIDGET(form->FindObject(name));
    GtkWidget* label = GTK_IS_LABEL(widget) ? widget : gtk_bin_get_child(GTK_BIN(widget));
    EXPECT_EQ(6.0, PointsOf(label));
    EXPECT_EQ(nullptr, gtk_widget_get_modifier_style(label)->font_desc);
  }
  EXPECT_TRUE(form->CaptionFont()->AtDesktopSize());

  SetDesktopFont("Sans 14");
  EXPECT_FALSE(form->CaptionFont()->AtDesktopSize());
  const double points = form->CaptionFont()->Points(kButtonCaptions);
  EXPECT_LT(form->CaptionFont()->Points(), 14.0);
  EXPECT_EQ(points, PointsOf(gtk_bin_get_child(GTK_BIN(form->qlxQuit.Handle()))));
  EXPECT_EQ(14.0, PointsOf(form->qlxDirectoryEdit1.Handle()));
}

TEST(CaptionFitRule, StepsDownByHalfAPointOnlyAsFarAsNeeded) {
  struct Case {
    const char* name;
    double desktop;
    double largest_fitting;  // every size up to this one fits
    double expected;
  };
  const Case cases[] = {
      {"fits as it is", 10, 11, 10},
      {"fits exactly", 10, 10, 10},
      {"one step", 10, 9.7, 9.5},
      {"several steps", 12, 8.2, 8},
      {"odd desktop size keeps its steps", 10.3, 9.4, 9.3},
      {"nothing fits: the smallest", 10, 4, 6},
      {"fits only at the smallest", 10, 6, 6},
      {"desktop already below the smallest", 5, 4, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> tried;
    double points = components::FitCaptionPoints(c.desktop, [&](double p) {
      tried.push_back(p);
      return p <= c.largest_fitting;
    });
    EXPECT_NEAR(c.expected, points, 1e-9);
    for (double p : tried) EXPECT_GE(p, points - 1e-9) << "never tries below the answer";
  }
}

}  // namespace
}  // namespace qlx::ui
