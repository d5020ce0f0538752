#include "components/caption_font.h"

#include <gtk/gtk.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>

#include "components/density.h"
#include "glib_support/gtk_ptr.h"
#include "glib_support/signals.h"

namespace qlx::components {
namespace {

glib_support::FontDescriptionPtr DesktopFont(GObject* settings) {
  gchar* name = nullptr;
  g_object_get(settings, "gtk-font-name", &name, nullptr);
  glib_support::GCharPtr owned(name);
  return glib_support::FontDescriptionPtr(
      pango_font_description_from_string(name != nullptr ? name : ""));
}

// The font's size in points; 0 when it names none.
double PointsOf(const PangoFontDescription* font, GtkWidget* window) {
  double size = double(pango_font_description_get_size(font)) / PANGO_SCALE;
  if (!pango_font_description_get_size_is_absolute(font)) return size;
  // A size in pixels: points at the screen's resolution (GTK's default when none is set).
  double dpi = gdk_screen_get_resolution(gtk_widget_get_screen(window));
  return size * 72.0 / (dpi > 0 ? dpi : 96.0);
}

void CollectLabels(GtkWidget* widget, std::vector<GtkWidget*>& labels) {
  if (GTK_IS_LABEL(widget)) labels.push_back(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  // Internal children too: a frame's caption is one.
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        CollectLabels(child, *static_cast<std::vector<GtkWidget*>*>(data));
      },
      &labels);
}

}  // namespace

double FitCaptionPoints(double desktop_points, const std::function<bool(double points)>& fits) {
  if (desktop_points <= kSmallestCaptionPoints || fits(desktop_points)) return desktop_points;
  // Steps counted from the desktop's size, so an odd size such as 10.3 goes 9.8, 9.3, ...
  for (int step = 1;; ++step) {
    double points = desktop_points - step * kCaptionStepPoints;
    if (points <= kSmallestCaptionPoints) return kSmallestCaptionPoints;
    if (fits(points)) return points;
  }
}

TCaptionFont::TCaptionFont(GtkWidget* window, const std::vector<TCaptionBox>& captions,
                           double scale)
    : window_(window),
      settings_(G_OBJECT(g_object_ref(gtk_widget_get_settings(window)))),
      scale_(scale) {
  for (const TCaptionBox& box : captions) {
    Caption caption{box.control->Handle(), box.width, box.height, box.group, {}};
    int width = 0;
    int height = 0;
    BoxOf(caption, width, height);
    if (width <= 0 || height <= 0) {
      throw std::invalid_argument("the caption of \"" + box.control->Name() +
                                  "\" has no designed box to fit");
    }
    CollectLabels(caption.control, caption.labels);
    captions_.push_back(std::move(caption));
  }
  GiveCaptionsRoom();
  Fit();
  font_name_changed_ = glib_support::SignalConnection(settings_.get(), "notify::gtk-font-name",
                                                      [this](std::span<const GValue>) {
                                                        Fit();
                                                        return false;
                                                      });
  // A new theme brings its own padding back: it is taken away again, after GTK has read the
  // theme (its own handler runs first).
  theme_name_changed_ = glib_support::SignalConnection(settings_.get(), "notify::gtk-theme-name",
                                                       [this](std::span<const GValue>) {
                                                         GiveCaptionsRoom();
                                                         Fit();
                                                         return false;
                                                       });
}

void TCaptionFont::SetScale(double scale) {
  if (scale == scale_) return;
  scale_ = scale;
  Fit();
}

void TCaptionFont::BoxOf(const Caption& caption, int& width, int& height) const {
  int request_width = 0;
  int request_height = 0;
  gtk_widget_get_size_request(caption.control, &request_width, &request_height);
  // Rounded down: the layout rounds the box's two edges, which may leave it a pixel shorter than
  // its length rounded alone.
  width = caption.width > 0 ? int(std::floor(caption.width * scale_)) : request_width;
  height = caption.height > 0 ? int(std::floor(caption.height * scale_)) : request_height;
}

double TCaptionFont::Points() const {
  double smallest = 0;
  for (const auto& [group, points] : points_) {
    const double drawn = points > 0 ? points : desktop_points_;
    if (smallest == 0 || drawn < smallest) smallest = drawn;
  }
  return smallest;
}

double TCaptionFont::Points(int group) const {
  auto found = points_.find(group);
  if (found == points_.end()) return 0;
  return found->second > 0 ? found->second : desktop_points_;
}

bool TCaptionFont::AtDesktopSize() const {
  for (const auto& [group, points] : points_) {
    if (points > 0) return false;
  }
  return true;
}

void TCaptionFont::GiveCaptionsRoom() {
  // Our controls are named so that the style below reaches them and nothing else; the style
  // outranks the theme's own rules.
  for (const Caption& caption : captions_) gtk_widget_set_name(caption.control, kRoomyName);
  gtk_rc_parse_string(
      "style \"qlx-caption-room\" {\n"
      "  GtkButton::inner-border = {0, 0, 0, 0}\n"
      "  GtkWidget::focus-padding = 0\n"
      "}\n"
      "widget \"*.qlx-caption\" style : highest \"qlx-caption-room\"\n"
      "widget \"*.qlx-caption.*\" style : highest \"qlx-caption-room\"\n");
  gtk_rc_reset_styles(GTK_SETTINGS(settings_.get()));
}

void TCaptionFont::Fit() {
  glib_support::FontDescriptionPtr desktop = DesktopFont(settings_.get());
  desktop_points_ = PointsOf(desktop.get(), window_);
  points_.clear();
  for (const Caption& caption : captions_) points_[caption.group] = 0;
  for (auto& [group, points] : points_) {
    if (desktop_points_ <= 0) {
      Apply(group, 0);
      continue;
    }
    // Every size is tried with the font set explicitly, so the result does not depend on
    // whether GTK has already given the widgets the new desktop font.
    const double fitted = FitCaptionPoints(desktop_points_, [this, group = group](double size) {
      Apply(group, size);
      return AllFit(group);
    });
    points = fitted == desktop_points_ ? 0 : fitted;
    Apply(group, points);
  }
}

void TCaptionFont::Apply(int group, double points) {
  glib_support::FontDescriptionPtr font;
  if (points > 0) {
    font = DesktopFont(settings_.get());
    pango_font_description_set_size(font.get(), int(std::lround(points * PANGO_SCALE)));
  }
  for (const Caption& caption : captions_) {
    if (caption.group != group) continue;
    for (GtkWidget* label : caption.labels) gtk_widget_modify_font(label, font.get());
  }
}

bool TCaptionFont::AllFit(int group) const {
  for (const Caption& caption : captions_) {
    if (caption.group != group) continue;
    GtkRequisition requisition;
    gtk_widget_size_request(caption.control, &requisition);
    // The request without the fixed size of the description: what the caption itself needs.
    GtkRequisition natural;
    gtk_widget_get_requisition(caption.control, &natural);
    int width = 0;
    int height = 0;
    BoxOf(caption, width, height);
    if (natural.width > width || natural.height > height) return false;
  }
  return true;
}

}  // namespace qlx::components
