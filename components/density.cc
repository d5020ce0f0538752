#include "components/density.h"

#include <gtk/gtk.h>

#include <cmath>
#include <stdexcept>
#include <utility>

#include "glib_support/signals.h"

namespace qlx::components {

double LayoutScale(double dpi) {
  if (!(dpi > 0)) return 1.0;
  // Quarter steps keep a control's edges on whole pixels for most designed sizes, and rounding
  // down keeps the window within a screen that the density was chosen for.
  const double scale = std::floor(dpi / kDesignedDensity * 4.0) / 4.0;
  return scale < 1.0 ? 1.0 : scale;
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

TDensityLayout::TDensityLayout(GtkWidget* window, GtkWidget* client,
                               std::function<void(double scale)> scaled)
    : window_(window),
      client_(client),
      scaled_(std::move(scaled)),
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
  dpi_handler_ = glib_support::ConnectSignal(settings_.get(), "notify::gtk-xft-dpi",
                                             [this](std::span<const GValue>) {
                                               Follow();
                                               return false;
                                             });
}

TDensityLayout::~TDensityLayout() {
  // The settings outlive the window.
  g_signal_handler_disconnect(settings_.get(), dpi_handler_);
}

void TDensityLayout::Follow() {
  const double scale = LayoutScale(TextDensity(window_));
  if (scale != scale_) {
    Apply(scale);
  } else {
    // The same layout, but text of another size: the captions are fitted again.
    scaled_(scale);
  }
}

void TDensityLayout::Apply(double scale) {
  scale_ = scale;
  for (const Placed& placed : children_) {
    const TScaledSpan across = ScaleSpan(placed.x, placed.width < 0 ? 0 : placed.width, scale);
    const TScaledSpan down = ScaleSpan(placed.y, placed.height < 0 ? 0 : placed.height, scale);
    gtk_fixed_move(GTK_FIXED(client_), placed.widget, across.start, down.start);
    gtk_widget_set_size_request(placed.widget, placed.width < 0 ? -1 : across.length,
                                placed.height < 0 ? -1 : down.length);
  }
  if (width_ > 0 && height_ > 0) {
    const int width = ScaleSpan(0, width_, scale).length;
    const int height = ScaleSpan(0, height_, scale).length;
    gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
    // A window already on the screen takes the new size too: the design is what changed.
    if (gtk_widget_get_realized(window_)) gtk_window_resize(GTK_WINDOW(window_), width, height);
  }
  scaled_(scale);
}

}  // namespace qlx::components
