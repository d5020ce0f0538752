// A form's designed layout at the desktop's pixel density: positions and sizes were designed in
// pixels at 96 dots per inch, while the toolkit draws text at the desktop's density.
#ifndef QLX_COMPONENTS_DENSITY_H_
#define QLX_COMPONENTS_DENSITY_H_

#include <functional>
#include <vector>

#include "components/gtk_types.h"
#include "glib_support/glib_ptr.h"

namespace qlx::components {

/// The density, in dots per inch, that the layouts were designed at.
inline constexpr double kDesignedDensity = 96.0;

/// The factor a layout designed at kDesignedDensity is drawn at for a desktop of `dpi`: dpi / 96
/// rounded down to a multiple of 0.25, never below 1 (so below 120 dpi the design is kept as it
/// is). A density that is unknown (0, negative, not a number) gives 1.
double LayoutScale(double dpi);

/// A designed stretch [start, start + length) at `scale`: both ends rounded to whole pixels, so
/// that controls which touch in the design still touch. @return the scaled start and length.
struct TScaledSpan {
  int start;
  int length;
};
TScaledSpan ScaleSpan(int start, int length, double scale);

/// The density GTK draws text at on `widget`'s screen, in dots per inch: the desktop's
/// gtk-xft-dpi / 1024 (from XSETTINGS' Xft/DPI, the Xft.dpi resource or the X server's own
/// figure); the screen's resolution when that is unset; kDesignedDensity when neither is known.
double TextDensity(GtkWidget* widget);

/// Keeps a form's designed layout at the desktop's density: the window's size and every child
/// of its client area (a GtkFixed), position and size request, are drawn at LayoutScale of
/// TextDensity. A size the design leaves to the control (-1) stays the control's own. The window's
/// position on the screen is not touched. Follows the desktop's density (GtkSettings'
/// gtk-xft-dpi) when it changes while the window is up; the window then takes the scaled design
/// size again.
class TDensityLayout {
 public:
  /// Records the design as it is now (the window's default size, the children's places and size
  /// requests) and draws it at the density now in effect. `scaled` is called with the factor
  /// after the layout has been drawn at a new density, the first included. Throws
  /// std::invalid_argument when `client` is no GtkFixed.
  TDensityLayout(GtkWidget* window, GtkWidget* client, std::function<void(double scale)> scaled);
  ~TDensityLayout();
  TDensityLayout(const TDensityLayout&) = delete;
  TDensityLayout& operator=(const TDensityLayout&) = delete;

  /// The factor the design is drawn at.
  double Scale() const { return scale_; }

  /// Draws the design at the density now in effect; while the factor is the same only `scaled`
  /// is called, since the text's size has changed.
  void Follow();

 private:
  struct Placed {
    GtkWidget* widget;
    int x, y, width, height;
  };
  void Apply(double scale);

  GtkWidget* window_;
  GtkWidget* client_;
  std::function<void(double)> scaled_;
  int width_ = -1;
  int height_ = -1;
  std::vector<Placed> children_;
  glib_support::GObjectPtr<GObject> settings_;
  gulong dpi_handler_ = 0;
  double scale_ = 0;
};

}  // namespace qlx::components

#endif  // QLX_COMPONENTS_DENSITY_H_
