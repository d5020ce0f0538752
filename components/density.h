// A form's designed layout at the desktop's pixel density and text size: positions and sizes
// were designed in pixels at 96 dots per inch for a 10-point desktop font, while the toolkit
// draws text at the desktop's density and size.
#ifndef QLX_COMPONENTS_DENSITY_H_
#define QLX_COMPONENTS_DENSITY_H_

#include <functional>
#include <vector>

#include "components/gtk_types.h"
#include "glib_support/glib_ptr.h"
#include "glib_support/signals.h"

namespace qlx::components {

/// The density, in dots per inch, that the layouts were designed at.
inline constexpr double kDesignedDensity = 96.0;
/// The size of the desktop font, in points, that the layouts' boxes were drawn to hold.
inline constexpr double kDesignedPoints = 10.0;

/// The factor a layout designed at kDesignedDensity for text of kDesignedPoints is drawn at for
/// a desktop of `dpi` whose font is `points` large: (dpi / 96) * (points / 10) rounded down to a
/// multiple of 0.25, never below 1 (so at 96 dpi up to 12 points, and below 120 dpi at 10
/// points, the design is kept as it is). A density or size that is unknown (0, negative, not a
/// number) counts as the designed one.
double LayoutScale(double dpi, double points = kDesignedPoints);

/// `scale` lowered in steps of 0.25 until a design of `width` by `height` pixels fits a room of
/// `room_width` by `room_height` (a monitor's work area), never below 1. A room of 0 by 0 (not
/// known) leaves `scale` as it is.
double FitScale(double scale, int width, int height, int room_width, int room_height);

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

/// The size of the desktop's font (GtkSettings' gtk-font-name for `widget`'s screen) in points;
/// a size given in pixels is counted at the screen's resolution. 0 when the name has no size.
double TextPoints(GtkWidget* widget);

/// The room a window has on the monitor at (`x`, `y`) of `window`'s screen: the monitor's size,
/// less what the desktop's panels take (the window manager's _NET_WORKAREA) where it says.
struct TRoom {
  int width;
  int height;
};
TRoom WorkArea(GtkWidget* window, int x, int y);

/// The factor the layout of `window` (a form's top-level window) is drawn at now; 1 for a window
/// that no TDensityLayout draws.
double DrawnScale(GtkWidget* window);

/// Keeps a form's designed layout at the desktop's pixel density and text size: the window's
/// size and every child of its client area (a GtkFixed), position and size request, are drawn at
/// LayoutScale of TextDensity and TextPoints, lowered by FitScale to the work area of the monitor
/// at the window's position. A size the design leaves to the control (-1) stays the control's
/// own. The window is made taller where `bottom_bar` (a child fastened to its bottom edge, or
/// null), at its natural height, would otherwise draw its text (a status bar's message) over the
/// lowest of the other children. The
/// theme's sizes that are drawn in pixels rather than in text (check-box indicators, the combo
/// box's arrow, scroll bars) are scaled with the layout, in the window and in the dialogs it is
/// the parent of. The window's position on the screen is not touched. Follows the desktop's
/// density (gtk-xft-dpi), font (gtk-font-name) and theme (gtk-theme-name) when they change while
/// the window is up; the window then takes the scaled design size again.
class TDensityLayout {
 public:
  /// Why the layout has been drawn again.
  enum class Change {
    kScale,     ///< at a new factor, the first drawing included
    kTextSize,  ///< at the same factor, for text of a new density or size
  };
  /// Called after each drawing with its reason and the factor drawn at.
  using Redrawn = std::function<void(Change change, double scale)>;

  /// Records the design as it is now (the window's default size, the children's places and size
  /// requests) and draws it at the density now in effect, then calls `redrawn`. Throws
  /// std::invalid_argument when `client` is no GtkFixed.
  TDensityLayout(GtkWidget* window, GtkWidget* client, GtkWidget* bottom_bar, Redrawn redrawn);
  TDensityLayout(const TDensityLayout&) = delete;
  TDensityLayout& operator=(const TDensityLayout&) = delete;

  /// The factor the design is drawn at.
  double Scale() const { return scale_; }

  /// Draws the design at the density and text size now in effect; while the factor is the same,
  /// the window is sized for the bar's new height, and `redrawn` hears of text of a new size.
  void Follow();

 private:
  struct Placed {
    GtkWidget* widget;
    int x, y, width, height;
  };
  void Apply(double scale);
  /// Gives the window its size at the factor now drawn, as tall as the bottom bar needs.
  void SizeWindow();
  /// Scales the theme's pixel sizes by the factor now drawn, in the window and its dialogs.
  void ScaleThemeSizes();

  GtkWidget* window_;
  GtkWidget* client_;
  GtkWidget* bottom_bar_;
  Redrawn redrawn_;
  int width_ = -1;
  int height_ = -1;
  std::vector<Placed> children_;
  // The desktop's settings, which outlive the window: the handlers are disconnected when the
  // layout ends.
  glib_support::GObjectPtr<GObject> settings_;
  glib_support::SignalConnection dpi_changed_;
  glib_support::SignalConnection font_changed_;
  glib_support::SignalConnection theme_changed_;
  double scale_ = 0;
};

}  // namespace qlx::components

#endif  // QLX_COMPONENTS_DENSITY_H_
