#include "components/density.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "glib_support/gtk_ptr.h"
#include "glib_support/signals.h"

namespace qlx::components {
namespace {

// Where a window keeps the factor its layout is drawn at, in quarters.
constexpr const char* kDrawnQuarters = "qlx-drawn-quarters";

// A size of the theme's that is drawn in pixels, whatever the text's size.
struct ThemeSize {
  GType (*type)();
  const char* owner;  // the class that declares the style property, as rc files name it
  const char* property;
};

// Check boxes' indicators, the combo box's arrow, the scroll bars' width, their steppers' and
// their slider's least length.
const ThemeSize kThemeSizes[] = {
    {gtk_check_button_get_type, "GtkCheckButton", "indicator-size"},
    {gtk_combo_box_get_type, "GtkComboBox", "arrow-size"},
    {gtk_vscrollbar_get_type, "GtkRange", "slider-width"},
    {gtk_vscrollbar_get_type, "GtkRange", "stepper-size"},
    {gtk_vscrollbar_get_type, "GtkScrollbar", "min-slider-length"},
};

// The theme's value of `size` for a widget of its type anywhere: what the theme's rules give
// it, else the property's default.
int ThemeValue(GtkSettings* settings, const ThemeSize& size) {
  const GType type = size.type();
  const char* path = g_type_name(type);
  gint value = -1;
  if (GtkStyle* style = gtk_rc_get_style_by_paths(settings, path, path, type)) {
    gtk_style_get(style, type, size.property, &value, nullptr);
    return value;
  }
  gpointer klass = g_type_class_ref(type);
  GParamSpec* param = gtk_widget_class_find_style_property(GTK_WIDGET_CLASS(klass), size.property);
  if (param != nullptr && G_IS_PARAM_SPEC_INT(param)) {
    value = G_PARAM_SPEC_INT(param)->default_value;
  }
  g_type_class_unref(klass);
  return value;
}

}  // namespace

double LayoutScale(double dpi, double points) {
  if (!(dpi > 0)) dpi = kDesignedDensity;
  if (!(points > 0)) points = kDesignedPoints;
  // Quarter steps keep a control's edges on whole pixels for most designed sizes, and rounding
  // down keeps the window within a screen that the density was chosen for.
  const double scale = std::floor(dpi / kDesignedDensity * points / kDesignedPoints * 4.0) / 4.0;
  return scale < 1.0 ? 1.0 : scale;
}

double FitScale(double scale, int width, int height, int room_width, int room_height) {
  if (room_width <= 0 || room_height <= 0) return scale;
  while (scale > 1.0 && (ScaleSpan(0, width, scale).length > room_width ||
                         ScaleSpan(0, height, scale).length > room_height)) {
    scale -= 0.25;
  }
  return std::max(scale, 1.0);
}

TScaledSpan ScaleSpan(int start, int length, double scale) {
  const long first = std::lround(start * scale);
  const long end = std::lround((start + length) * scale);
  return {static_cast<int>(first), static_cast<int>(end - first)};
}

double TextDensity(GtkWidget* widget) {
  gint xft_dpi = -1;
  g_object_get(gtk_widget_get_settings(widget), "gtk-xft-dpi", &xft_dpi, nullptr);
  if (xft_dpi > 0) return xft_dpi / 1024.0;
  const double resolution = gdk_screen_get_resolution(gtk_widget_get_screen(widget));
  return resolution > 0 ? resolution : kDesignedDensity;
}

double TextPoints(GtkWidget* widget) {
  gchar* name = nullptr;
  g_object_get(gtk_widget_get_settings(widget), "gtk-font-name", &name, nullptr);
  glib_support::GCharPtr owned(name);
  glib_support::FontDescriptionPtr font(
      pango_font_description_from_string(name != nullptr ? name : ""));
  const double size = double(pango_font_description_get_size(font.get())) / PANGO_SCALE;
  if (!pango_font_description_get_size_is_absolute(font.get())) return size;
  // A size in pixels: points at the screen's resolution (GTK's default when none is set).
  const double dpi = gdk_screen_get_resolution(gtk_widget_get_screen(widget));
  return size * 72.0 / (dpi > 0 ? dpi : 96.0);
}

TRoom WorkArea(GtkWidget* window, int x, int y) {
  GdkScreen* screen = gtk_widget_get_screen(window);
  GdkRectangle room;
  gdk_screen_get_monitor_geometry(screen, gdk_screen_get_monitor_at_point(screen, x, y), &room);
  // _NET_WORKAREA: left, top, width and height for each desktop; they are alike on the desktops
  // that set it, so the first one serves.
  GdkAtom type = GDK_NONE;
  gint format = 0;
  gint length = 0;
  guchar* data = nullptr;
  if (gdk_property_get(
          gdk_screen_get_root_window(screen), gdk_atom_intern_static_string("_NET_WORKAREA"),
          gdk_atom_intern_static_string("CARDINAL"), 0, 4, FALSE, &type, &format, &length, &data)) {
    glib_support::GCharPtr owned(reinterpret_cast<gchar*>(data));
    // GDK hands 32-bit items over as longs.
    if (format == 32 && length >= gint(4 * sizeof(long))) {
      const long* area = reinterpret_cast<const long*>(data);
      GdkRectangle work{int(area[0]), int(area[1]), int(area[2]), int(area[3])};
      GdkRectangle both;
      if (gdk_rectangle_intersect(&room, &work, &both)) room = both;
    }
  }
  return {room.width, room.height};
}

double DrawnScale(GtkWidget* window) {
  const int quarters = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), kDrawnQuarters));
  return quarters > 4 ? quarters / 4.0 : 1.0;
}

TDensityLayout::TDensityLayout(GtkWidget* window, GtkWidget* client, GtkWidget* bottom_bar,
                               Redrawn redrawn)
    : window_(window),
      client_(client),
      bottom_bar_(bottom_bar),
      redrawn_(std::move(redrawn)),
      settings_(G_OBJECT(g_object_ref(gtk_widget_get_settings(window)))) {
  if (!GTK_IS_FIXED(client)) {
    throw std::invalid_argument("the layout to scale is not placed on a GtkFixed");
  }
  gtk_window_get_default_size(GTK_WINDOW(window), &width_, &height_);
  glib_support::GListPtr children(gtk_container_get_children(GTK_CONTAINER(client)));
  for (GList* cell = children.get(); cell != nullptr; cell = cell->next) {
    Placed placed{GTK_WIDGET(cell->data), 0, 0, -1, -1};
    gtk_container_child_get(GTK_CONTAINER(client), placed.widget, "x", &placed.x, "y", &placed.y,
                            nullptr);
    gtk_widget_get_size_request(placed.widget, &placed.width, &placed.height);
    children_.push_back(placed);
  }
  Follow();
  auto follow = [this](std::span<const GValue>) {
    Follow();
    return false;
  };
  dpi_changed_ = glib_support::SignalConnection(settings_.get(), "notify::gtk-xft-dpi", follow);
  font_changed_ = glib_support::SignalConnection(settings_.get(), "notify::gtk-font-name", follow);
  // A new theme brings its own sizes, which are scaled again once GTK has read it (its own
  // handler runs first).
  theme_changed_ = glib_support::SignalConnection(settings_.get(), "notify::gtk-theme-name",
                                                  [this](std::span<const GValue>) {
                                                    ScaleThemeSizes();
                                                    Follow();
                                                    return false;
                                                  });
}

void TDensityLayout::Follow() {
  int x = 0;
  int y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  const TRoom room = WorkArea(window_, x, y);
  const double scale = FitScale(LayoutScale(TextDensity(window_), TextPoints(window_)), width_,
                                height_, room.width, room.height);
  if (scale != scale_) {
    Apply(scale);
  } else {
    // The same layout, but text of another size: the bar may need more room, and the captions
    // are fitted again.
    SizeWindow();
    redrawn_(Change::kTextSize, scale);
  }
}

void TDensityLayout::Apply(double scale) {
  scale_ = scale;
  g_object_set_data(G_OBJECT(window_), kDrawnQuarters, GINT_TO_POINTER(int(scale * 4)));
  ScaleThemeSizes();
  for (const Placed& placed : children_) {
    const TScaledSpan across = ScaleSpan(placed.x, placed.width < 0 ? 0 : placed.width, scale);
    const TScaledSpan down = ScaleSpan(placed.y, placed.height < 0 ? 0 : placed.height, scale);
    gtk_fixed_move(GTK_FIXED(client_), placed.widget, across.start, down.start);
    gtk_widget_set_size_request(placed.widget, placed.width < 0 ? -1 : across.length,
                                placed.height < 0 ? -1 : down.length);
  }
  SizeWindow();
  redrawn_(Change::kScale, scale);
}

void TDensityLayout::SizeWindow() {
  if (width_ <= 0 || height_ <= 0) return;
  const int width = ScaleSpan(0, width_, scale_).length;
  int height = ScaleSpan(0, height_, scale_).length;
  if (bottom_bar_ != nullptr) {
    // The bar is drawn at its own height, which follows the text's: past the design's room at
    // large text sizes, the window grows rather than letting the bar cover the control above.
    int lowest = 0;
    for (const Placed& placed : children_) {
      if (placed.widget == bottom_bar_ || placed.height < 0) continue;
      const TScaledSpan down = ScaleSpan(placed.y, placed.height, scale_);
      lowest = std::max(lowest, down.start + down.length);
    }
    GtkRequisition bar;
    gtk_widget_size_request(bottom_bar_, &bar);
    // What must clear the control above is the bar's text: the bar's frame and padding above
    // it may lie over the control's edge, as in the design.
    int above_text = 0;
    if (GTK_IS_STATUSBAR(bottom_bar_)) {
      GtkRequisition text;
      gtk_widget_size_request(gtk_statusbar_get_message_area(GTK_STATUSBAR(bottom_bar_)), &text);
      above_text = std::max(0, (bar.height - text.height) / 2);
    }
    height = std::max(height, lowest + bar.height - above_text);
  }
  int default_width = 0;
  int default_height = 0;
  gtk_window_get_default_size(GTK_WINDOW(window_), &default_width, &default_height);
  if (width == default_width && height == default_height) return;
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  // A window already on the screen takes the new size too: the design is what changed.
  if (gtk_widget_get_realized(window_)) gtk_window_resize(GTK_WINDOW(window_), width, height);
}

void TDensityLayout::ScaleThemeSizes() {
  // One style per set of sizes, matched by the window's name: at the design's size the window
  // goes back to its own name and the theme's sizes.
  static std::set<std::string> parsed;
  std::string name;
  std::string style;
  if (scale_ > 1.0) {
    name = "qlx-scaled";
    for (const ThemeSize& size : kThemeSizes) {
      const int value = ThemeValue(GTK_SETTINGS(settings_.get()), size);
      if (value <= 0) continue;
      const int scaled = ScaleSpan(0, value, scale_).length;
      name += "-" + std::to_string(scaled);
      style += std::string("  ") + size.owner + "::" + size.property + " = " +
               std::to_string(scaled) + "\n";
    }
  }
  if (!name.empty() && parsed.insert(name).second) {
    const std::string rc = "style \"" + name + "\" {\n" + style + "}\nwidget \"" + name +
                           "*\" style : highest \"" + name + "\"\n";
    gtk_rc_parse_string(rc.c_str());
  }
  const gchar* now = gtk_widget_get_name(window_);
  if (name.empty() ? g_str_has_prefix(now, "qlx-scaled") : name != now) {
    gtk_widget_set_name(window_, name.empty() ? nullptr : name.c_str());
    gtk_widget_reset_rc_styles(window_);
  }
}

}  // namespace qlx::components
