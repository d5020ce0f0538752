// One font size for the captions of a form: the desktop's, made smaller only as far as every
// caption needs to fit the box its control was designed with.
#ifndef QLX_COMPONENTS_CAPTION_FONT_H_
#define QLX_COMPONENTS_CAPTION_FONT_H_

#include <functional>
#include <map>
#include <vector>

#include "components/control.h"
#include "components/gtk_types.h"
#include "glib_support/glib_ptr.h"
#include "glib_support/signals.h"

namespace qlx::components {

/// A control whose caption takes the form's caption size, and the box that its caption (every
/// label inside it, with the control's own frame, indicator and padding) must fit.
struct TCaptionBox {
  TControl* control;
  /// The control's designed width and height in pixels, at the designed density; 0 takes the
  /// control's size request at the time of fitting (the form's layout, already drawn at the
  /// desktop's density).
  int width = 0;
  int height = 0;
  /// Captions of one group share one size; each group gives way only as far as its own
  /// captions need.
  int group = 0;
};

/// The caption size never goes below this, in points, even when captions still do not fit.
inline constexpr double kSmallestCaptionPoints = 6.0;
/// The caption size goes down in steps of this, in points.
inline constexpr double kCaptionStepPoints = 0.5;

/// The caption size for a desktop font of `desktop_points`: the desktop's size when `fits` it;
/// otherwise the first size in steps of kCaptionStepPoints below it that `fits`, and
/// kSmallestCaptionPoints when none above that does. A desktop size at or below
/// kSmallestCaptionPoints is kept as it is.
double FitCaptionPoints(double desktop_points, const std::function<bool(double points)>& fits);

/// Draws the labels inside the given controls in the desktop's font (family, style and weight as
/// the desktop has them; a label's own attributes such as bold still apply), at one size for each
/// group of captions, chosen by FitCaptionPoints: a caption fits when its control's natural size,
/// which GTK works out from the caption, its padding, frame and indicator, is within the
/// control's designed box. Groups are fitted one by one, so that a caption that needs a smaller
/// size (a check box whose theme draws large indicators) does not make every other caption
/// smaller; like controls are given one group, so that they look alike. The padding that a theme
/// puts between a control's frame and its caption (a button's inner border, the focus padding)
/// is taken away for these controls: the designed boxes were drawn for compact controls, and
/// that room goes to the caption before the font gives way. While the desktop's own size fits,
/// the labels are left untouched. Follows the desktop font (GtkSettings' gtk-font-name) and theme
/// (gtk-theme-name) when they change while the window is up. Other controls keep the desktop's
/// font and size.
class TCaptionFont {
 public:
  /// Fits the captions at once; `window` is the form's top-level window, `scale` the factor the
  /// form's layout is drawn at (see LayoutScale), by which the boxes given are scaled. Throws
  /// std::invalid_argument for a control with neither a box given nor a fixed size.
  TCaptionFont(GtkWidget* window, const std::vector<TCaptionBox>& captions, double scale = 1.0);
  TCaptionFont(const TCaptionFont&) = delete;
  TCaptionFont& operator=(const TCaptionFont&) = delete;

  /// The smallest size of any group in points, a step below the desktop's or the desktop's own.
  double Points() const;
  /// The size of the captions of `group`; 0 for a group that holds no caption.
  double Points(int group) const;
  /// True while every caption is drawn in the desktop's font, untouched.
  bool AtDesktopSize() const;

  /// Chooses the size again for the desktop font now in effect.
  void Fit();
  /// Scales the boxes given by `scale` instead, and chooses the size again; the factor already
  /// in use changes nothing.
  void SetScale(double scale);

 private:
  struct Caption {
    GtkWidget* control;
    int width;
    int height;
    int group;
    std::vector<GtkWidget*> labels;
  };

  /// Draws the captions of `group` at `points`; 0 gives them back the desktop's font untouched.
  void Apply(int group, double points);
  bool AllFit(int group) const;
  /// Takes the theme's padding around the captions away (see the class).
  void GiveCaptionsRoom();
  /// The name our caption controls take, which the style that gives them room looks for.
  static constexpr const char* kRoomyName = "qlx-caption";
  /// The box `caption` must fit now: the given one scaled, or the control's size request.
  void BoxOf(const Caption& caption, int& width, int& height) const;

  GtkWidget* window_;
  std::vector<Caption> captions_;
  // The desktop's settings for the window's screen, which outlive the window: the handlers
  // are disconnected when the captions' font ends.
  glib_support::GObjectPtr<GObject> settings_;
  glib_support::SignalConnection font_name_changed_;
  glib_support::SignalConnection theme_name_changed_;
  double scale_ = 1.0;
  // Each group's size; 0 where the desktop's font is left untouched.
  std::map<int, double> points_;
  double desktop_points_ = 0;
};

}  // namespace qlx::components

#endif  // QLX_COMPONENTS_CAPTION_FONT_H_
